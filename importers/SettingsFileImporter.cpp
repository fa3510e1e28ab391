#include "importers/SettingsFileImporter.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "core/TextCodecs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Writes decoded characters as UTF-8 lines, each ended by CR LF, in one pass: CR LF, a lone CR and
// a lone LF each end one line, and the last line gets its CR LF whether or not the text had one.
// With renameBreakLevels, a <BreakLevels> or </BreakLevels> just written is rewritten in place;
// the tags are ASCII and hold no line break, so matching the UTF-8 output finds exactly the
// occurrences in the text, left to right and without overlap. The output goes to the sink in
// pieces of about a mebibyte, so it never needs to be held whole.
class LineWriter
{
public:
    LineWriter(const SettingsSink &sink, bool renameBreakLevels)
        : m_sink(sink)
        , m_rename(renameBreakLevels)
    {
        m_out.resize(bufferSize);
        m_base = m_out.data();
        std::memcpy(m_base, "\xEF\xBB\xBF", 3);
        m_pos = 3;
    }

    void put(char32_t c)
    {
        if (m_pos + slack > bufferSize)
            flush();
        if (c == u'\r') {
            endLine();
            m_skipLineFeed = true;
            return;
        }
        if (c == u'\n') {
            if (!m_skipLineFeed)
                endLine();
            m_skipLineFeed = false;
            return;
        }
        m_skipLineFeed = false;
        m_openLine = true;
        if (c < 0x80) {
            m_base[m_pos++] = char(c);
            if (c == u'>' && m_rename)
                renameTagBeforeEnd();
        } else if (c < 0x800) {
            m_base[m_pos++] = char(0xC0 | (c >> 6));
            m_base[m_pos++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_base[m_pos++] = char(0xE0 | (c >> 12));
            m_base[m_pos++] = char(0x80 | ((c >> 6) & 0x3F));
            m_base[m_pos++] = char(0x80 | (c & 0x3F));
        } else {
            m_base[m_pos++] = char(0xF0 | (c >> 18));
            m_base[m_pos++] = char(0x80 | ((c >> 12) & 0x3F));
            m_base[m_pos++] = char(0x80 | ((c >> 6) & 0x3F));
            m_base[m_pos++] = char(0x80 | (c & 0x3F));
        }
    }

    // ASCII without CR, LF or '>' (see isPlain), copied as it stands.
    void putPlain(const uchar *data, qsizetype size)
    {
        m_openLine = true;
        m_skipLineFeed = false;
        while (size > 0) {
            if (m_pos + slack >= bufferSize)
                flush();
            const qsizetype piece = std::min(size, bufferSize - slack - m_pos);
            std::memcpy(m_base + m_pos, data, size_t(piece));
            m_pos += piece;
            data += piece;
            size -= piece;
        }
    }

    void finish()
    {
        if (m_openLine)
            endLine();
        m_sink(QByteArrayView(m_base, m_pos));
        m_pos = 0;
    }

private:
    static constexpr qsizetype bufferSize = 1 << 20;
    // Room kept free for one character with its rewritten tag, and kept back at a flush so that
    // a tag can still be found and rewritten after it.
    static constexpr qsizetype slack = 32;
    static constexpr qsizetype lookBack = 16;

    void flush()
    {
        m_sink(QByteArrayView(m_base, m_pos - lookBack));
        std::memmove(m_base, m_base + m_pos - lookBack, lookBack);
        m_pos = lookBack;
    }

    void endLine()
    {
        m_base[m_pos++] = '\r';
        m_base[m_pos++] = '\n';
        m_openLine = false;
    }

    bool endsWith(std::string_view tag) const
    {
        const auto length = qsizetype(tag.size());
        return m_pos >= length && std::memcmp(m_base + m_pos - length, tag.data(), tag.size()) == 0;
    }

    void renameTagBeforeEnd()
    {
        static constexpr std::string_view startTag = "<BreakLevels>";
        static constexpr std::string_view endTag = "</BreakLevels>";
        if (endsWith(startTag)) {
            m_pos -= qsizetype(startTag.size());
            std::memcpy(m_base + m_pos, "<BreakInterval>", 15);
            m_pos += 15;
        } else if (endsWith(endTag)) {
            m_pos -= qsizetype(endTag.size());
            std::memcpy(m_base + m_pos, "</BreakInterval>", 16);
            m_pos += 16;
        }
    }

    const SettingsSink &m_sink;
    QByteArray m_out;
    char *m_base = nullptr;
    qsizetype m_pos = 0;
    bool m_rename = false;
    bool m_openLine = false;     // characters written since the last line end
    bool m_skipLineFeed = false; // the last character was a CR: a LF right after it is part of it
};

// Bytes that need no decoding and no care from the line writer: most of a settings file.
constexpr auto isPlain = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0; byte < 0x80; ++byte)
        plain[byte] = byte != '\r' && byte != '\n' && byte != '>';
    return plain;
}();

// Hands the run of plain bytes at data to the writer and returns where it ends.
const uchar *copyPlainRun(const uchar *data, const uchar *end, LineWriter &out)
{
    const uchar *run = data;
    while (run < end && isPlain[*run])
        ++run;
    if (run > data)
        out.putPlain(data, run - data);
    return run;
}

// UTF-8 to code points; each maximal ill-formed subsequence becomes one U+FFFD.
void decodeUtf8(const uchar *data, qsizetype size, LineWriter &out)
{
    const uchar *const end = data + size;
    while ((data = copyPlainRun(data, end, out)) < end) {
        char32_t c = 0;
        data += Utf8::decodeOne(data, end, c);
        out.put(c);
    }
}

// A single-byte code page, through its table.
void decodeSingleByte(const uchar *data, qsizetype size, const char16_t *table, LineWriter &out)
{
    const uchar *const end = data + size;
    while ((data = copyPlainRun(data, end, out)) < end)
        out.put(table[*data++]);
}

// UTF-16 code units to code points; a surrogate without its partner becomes U+FFFD.
template<typename UnitAt>
void decodeUtf16(qsizetype units, UnitAt unitAt, LineWriter &out)
{
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        if (!Utf16::isSurrogate(unit)) {
            out.put(unit);
        } else if (Utf16::isHighSurrogate(unit) && i + 1 < units
                   && Utf16::isLowSurrogate(unitAt(i + 1))) {
            out.put(Utf16::combine(unit, unitAt(i + 1)));
            ++i;
        } else {
            out.put(Utf8::replacementCharacter);
        }
    }
}

bool startsWith(QByteArrayView bytes, const char *mark, qsizetype length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), mark, size_t(length)) == 0;
}

} // namespace

void convertSettingsFile(QByteArrayView source, bool renameBreakLevels, const SettingsSink &sink)
{
    LineWriter out(sink, renameBreakLevels);
    const auto *bytes = reinterpret_cast<const uchar *>(source.data());
    if (startsWith(source, "\xEF\xBB\xBF", 3)) {
        decodeUtf8(bytes + 3, source.size() - 3, out);
    } else if (startsWith(source, "\xFF\xFE", 2)) {
        const uchar *units = bytes + 2;
        decodeUtf16((source.size() - 2) / 2,
                    [units](qsizetype i) { return char16_t(units[2 * i] | units[2 * i + 1] << 8); },
                    out);
    } else if (startsWith(source, "\xFE\xFF", 2)) {
        const uchar *units = bytes + 2;
        decodeUtf16((source.size() - 2) / 2,
                    [units](qsizetype i) { return char16_t(units[2 * i] << 8 | units[2 * i + 1]); },
                    out);
    } else if (const char16_t *table = Ansi::singleByteTable()) {
        decodeSingleByte(bytes, source.size(), table, out);
    } else {
        const QString text = Ansi::decode(source);
        const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
        decodeUtf16(
            text.size(), [units](qsizetype i) { return units[i]; }, out);
    }
    out.finish();
}

QByteArray convertSettingsFile(QByteArrayView source, bool renameBreakLevels)
{
    QByteArray converted;
    convertSettingsFile(source, renameBreakLevels,
                        [&converted](QByteArrayView piece) { converted.append(piece); });
    return converted;
}

namespace {

bool importSettingsFile(const QString &fileName,
                        bool renameBreakLevels,
                        const QString &sourceFolder,
                        const QString &destFolder,
                        UserMessages &messages)
{
    const QString sourcePath = Platform::joinPath(sourceFolder, fileName);
    if (!Platform::fileExists(sourcePath))
        return false;
    const QString destPath = Platform::joinPath(destFolder, fileName);
    if (Platform::fileExists(destPath)
        && messages.askWarning(
               QStringLiteral("WARNING: %1 file already exists in destination folder. Do you want "
                              "to overwrite it?")
                   .arg(fileName))
               != MessageResult::Yes)
        return false;
    const QByteArray source = Platform::readWholeFile(sourcePath); // and closed again
    Platform::OutputFile dest(destPath);
    qint64 written = 0;
    convertSettingsFile(source, renameBreakLevels, [&](QByteArrayView piece) {
        dest.write(piece);
        written += piece.size();
        messages.showProgress(fileName, written, "bytes written");
    });
    dest.close();
    return true;
}

} // namespace

bool ImportRingGames(const QString &sourceFolder, const QString &destFolder, UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("RingGames.xml"), false, sourceFolder, destFolder,
                              messages);
}

bool ImportTournaments(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("Tournaments.xml"), true, sourceFolder, destFolder,
                              messages);
}

bool ImportBuddyLists(const QString &sourceFolder,
                      const QString &destFolder,
                      UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("BuddyLists.xml"), false, sourceFolder, destFolder,
                              messages);
}

bool ImportBlacklist(const QString &sourceFolder, const QString &destFolder, UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("Blacklist.xml"), false, sourceFolder, destFolder,
                              messages);
}
