#include "db/SQLite3Utils.h"

#include <cstring>

QByteArray EncodeUtf8(const QString &Text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(Text.constData());
    const qsizetype size = Text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        if (unit <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        // QString::toUtf8 writes an unpaired surrogate as '?': mend a copy first.
        QString mended = Text;
        for (qsizetype j = i; j < size; ++j) {
            const char16_t u = mended[j].unicode();
            if (u >= 0xD800 && u <= 0xDBFF && j + 1 < size && mended[j + 1].isLowSurrogate())
                ++j;
            else if (u >= 0xD800 && u <= 0xDFFF)
                mended[j] = QChar(QChar::ReplacementCharacter);
        }
        return mended.toUtf8();
    }
    return Text.toUtf8();
}

QString DecodeUtf8(const char *Data, qsizetype Length)
{
    if (Length < 0)
        Length = Data ? qsizetype(std::strlen(Data)) : 0;
    if (Length == 0)
        return QString();
    const auto *bytes = reinterpret_cast<const unsigned char *>(Data);
    const unsigned char *const end = bytes + Length;
    QString text(Length, Qt::Uninitialized); // never more UTF-16 units than UTF-8 bytes
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *const start = out;
    while (bytes < end) {
        if (*bytes < 0x80) {
            *out++ = *bytes++;
            continue;
        }
        char32_t c = 0;
        bytes += Utf8::decodeOne(bytes, end, c);
        if (c >= 0x10000) {
            *out++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
    }
    text.truncate(out - start);
    return text;
}

bool Utf8::isValid(const char *data, qsizetype length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = bytes + length;
    while (bytes < end) {
        // Most text is ASCII: skip it eight bytes at a time.
        while (end - bytes >= 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            if (word & 0x8080808080808080ULL)
                break;
            bytes += 8;
        }
        if (bytes == end)
            break;
        if (*bytes < 0x80) {
            ++bytes;
            continue;
        }
        char32_t c = 0;
        const int taken = decodeOne(bytes, end, c);
        if (c == replacementCharacter
            && !(taken == 3 && bytes[0] == 0xEF && bytes[1] == 0xBF && bytes[2] == 0xBD))
            return false;
        bytes += taken;
    }
    return true;
}
