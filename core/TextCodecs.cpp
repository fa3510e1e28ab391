#include "core/TextCodecs.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Offset of the first byte from 0x80 in [bytes, end), or end - bytes when there is none. Most text
// is ASCII: it goes sixteen bytes at a time (with SSE2, which every x86-64 has; elsewhere two
// words of eight), and a short rest with two overlapping loads instead of a loop over its bytes.
qsizetype asciiPrefix(const unsigned char *bytes, const unsigned char *end)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    const unsigned char *const start = bytes;
#ifdef __SSE2__
    while (end - bytes >= 16) {
        const auto mask = unsigned(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))));
        if (mask)
            return bytes - start + std::countr_zero(mask);
        bytes += 16;
    }
#endif
    while (end - bytes >= 8) {
        if (const quint64 high = qFromLittleEndian<quint64>(bytes) & highBits)
            return bytes - start + std::countr_zero(high) / 8;
        bytes += 8;
    }
    const qsizetype left = end - bytes;
    bool ascii;
    if (left >= 4)
        ascii = !((qFromLittleEndian<quint32>(bytes) | qFromLittleEndian<quint32>(end - 4))
                  & 0x80808080U);
    else
        ascii = left == 0 || !((bytes[0] | bytes[left / 2] | bytes[left - 1]) & 0x80);
    if (ascii)
        return end - start;
    while (*bytes < 0x80)
        ++bytes;
    return bytes - start;
}

} // namespace

bool Utf8::isValid(const char *data, qsizetype length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = bytes + length;
    for (;;) {
        bytes += asciiPrefix(bytes, end);
        if (bytes == end)
            return true;
        // A run of letters of more than one byte, checked one sequence after the other until ASCII
        // again: continuation bytes, no overlong form (C0, C1, E0 below A0, F0 below 90), no
        // surrogate (ED from A0), nothing above U+10FFFF (F4 from 90, F5 and up). A literal U+FFFD
        // is a three-byte sequence like any other.
        do {
            const unsigned char lead = bytes[0];
            const qsizetype left = end - bytes;
            if (lead >= 0xC2 && lead <= 0xDF) {
                if (left < 2 || (bytes[1] & 0xC0) != 0x80)
                    return false;
                bytes += 2;
            } else if ((lead & 0xF0) == 0xE0) {
                if (left < 3 || (bytes[1] & 0xC0) != 0x80 || (bytes[2] & 0xC0) != 0x80
                    || (lead == 0xE0 && bytes[1] < 0xA0) || (lead == 0xED && bytes[1] >= 0xA0))
                    return false;
                bytes += 3;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                if (left < 4 || (bytes[1] & 0xC0) != 0x80 || (bytes[2] & 0xC0) != 0x80
                    || (bytes[3] & 0xC0) != 0x80 || (lead == 0xF0 && bytes[1] < 0x90)
                    || (lead == 0xF4 && bytes[1] >= 0x90))
                    return false;
                bytes += 4;
            } else {
                return false; // a continuation byte, C0, C1, or F5 and up, where a letter begins
            }
        } while (bytes < end && *bytes >= 0x80);
    }
}

QString Utf8::decode(const char *data, qsizetype length)
{
    if (length <= 0)
        return QString();
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = bytes + length;
    QString text(length, Qt::Uninitialized); // never more UTF-16 units than UTF-8 bytes
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *const start = out;
    while (bytes < end) {
        if (*bytes < 0x80) {
            *out++ = *bytes++;
            continue;
        }
        char32_t c = 0;
        bytes += decodeOne(bytes, end, c);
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

QByteArray Utf8::encode(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!Utf16::isSurrogate(units[i]))
            continue;
        if (Utf16::isHighSurrogate(units[i]) && i + 1 < size
            && Utf16::isLowSurrogate(units[i + 1])) {
            ++i;
            continue;
        }
        // An unpaired surrogate: mend a copy first.
        QString mended = text;
        for (qsizetype j = i; j < size; ++j) {
            const char16_t unit = mended[j].unicode();
            if (Utf16::isHighSurrogate(unit) && j + 1 < size
                && Utf16::isLowSurrogate(mended[j + 1].unicode()))
                ++j;
            else if (Utf16::isSurrogate(unit))
                mended[j] = QChar(QChar::ReplacementCharacter);
        }
        return mended.toUtf8();
    }
    return text.toUtf8();
}

const Ansi::CodePage &Ansi::CodePage::system()
{
    static const CodePage codePage;
    return codePage;
}

QString Ansi::CodePage::name() const
{
    return isUtf8() ? QStringLiteral("UTF-8") : QStringLiteral("windows-%1").arg(m_number);
}

#ifdef _WIN32

// The character of bytes in the ANSI code page, or U+FFFD when the system rejects them.
static char32_t systemCharacter(const char *bytes, int length)
{
    wchar_t units[2] = {};
    const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, length, units, 2);
    if (count == 1 && !Utf16::isSurrogate(units[0]))
        return units[0];
    if (count == 2 && Utf16::isHighSurrogate(units[0]) && Utf16::isLowSurrogate(units[1]))
        return Utf16::combine(units[0], units[1]);
    return Utf8::replacementCharacter;
}

Ansi::CodePage::CodePage()
    : m_number(int(GetACP()))
{
    if (isUtf8())
        return;
    CPINFO info{};
    if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 2) {
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (int lead = info.LeadByte[i]; lead <= info.LeadByte[i + 1]; ++lead) {
                m_pairs.resize(m_pairs.size() + 256);
                m_pairRow[size_t(lead)] = uchar(m_pairs.size() / 256);
            }
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        const char single[1] = {char(byte)};
        const char32_t c
            = isLeadByte(uchar(byte)) ? Utf8::replacementCharacter : systemCharacter(single, 1);
        m_single[size_t(byte)] = c < 0x10000 ? char16_t(c) : char16_t(Utf8::replacementCharacter);
        if (!isLeadByte(uchar(byte)))
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char pair[2] = {char(byte), char(trail)};
            m_pairs[size_t(m_pairRow[size_t(byte)] - 1) * 256 + size_t(trail)]
                = systemCharacter(pair, 2);
        }
    }
}

#else

// windows-1252; the five bytes it leaves unassigned map to the C1 controls of the same value, as
// Windows' own conversion does.
static constexpr char16_t windows1252High[32]
    = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

Ansi::CodePage::CodePage()
{
    for (int byte = 0; byte < 256; ++byte)
        m_single[size_t(byte)]
            = (byte >= 0x80 && byte < 0xA0) ? windows1252High[byte - 0x80] : char16_t(byte);
}

#endif
