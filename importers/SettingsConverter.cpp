#include "importers/SettingsConverter.h"

#include "core/TextCodecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

// Writes decoded characters as UTF-8 lines, each ended by CR LF, in one pass: CR LF, a lone CR and
// a lone LF each end one line, and the last line gets its CR LF whether or not the text had one.
// With renameBreakLevels, a <BreakLevels> or </BreakLevels> just written is rewritten in place;
// the tags are ASCII and hold no line break, so matching the UTF-8 output finds exactly the
// occurrences in the text, left to right and without overlap. A flush keeps the last bytes back,
// so that a tag can still be found and rewritten after it.
//
// The buffer starts small and doubles as the text needs it, up to the block: a small file costs
// no block-sized allocation, a large one no more than before. Growing never sends anything, so
// where the pieces are cut depends on the block size alone.
class SettingsConverter::Writer
{
public:
    Writer(SettingsSink sink,
           bool renameBreakLevels,
           qsizetype outputBlock,
           SettingsFileReport &report)
        : m_report(report)
        , m_sink(std::move(sink))
        , m_rename(renameBreakLevels)
        , m_flushAt(std::max<qsizetype>(outputBlock, 1) + lookBack)
    {
        m_out.resize(std::min(m_flushAt, initialSize) + slack);
        m_base = m_out.data();
        m_limit = m_out.size() - slack;
        std::memcpy(m_base, "\xEF\xBB\xBF", 3);
        m_pos = 3;
    }

    void put(char32_t c)
    {
        while (m_pos >= m_limit)
            makeRoom();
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
            while (m_pos >= m_limit)
                makeRoom();
            const qsizetype piece = std::min(size, m_limit - m_pos);
            std::memcpy(m_base + m_pos, data, size_t(piece));
            m_pos += piece;
            data += piece;
            size -= piece;
        }
    }

    // The line, from 1, the next character goes on.
    qint64 currentLine() const { return m_report.lines + 1; }

    void finish()
    {
        if (m_openLine)
            endLine();
        m_sink(QByteArrayView(m_base, m_pos));
        m_pos = 0;
    }

private:
    // Kept back at a flush: more than the longest tag.
    static constexpr qsizetype lookBack = 16;
    // Room after m_limit for one character with its rewritten tag.
    static constexpr qsizetype slack = 16;
    static constexpr qsizetype initialSize = 256;

    // At m_limit: a buffer smaller than the block grows, a full block is sent (at the same
    // positions as if the whole block had been there from the start).
    void makeRoom()
    {
        if (m_limit < m_flushAt) {
            m_limit = std::min(m_limit * 2, m_flushAt);
            m_out.resize(m_limit + slack);
            m_base = m_out.data();
        } else {
            flush();
        }
    }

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
        ++m_report.lines;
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
            ++m_report.breakLevelsRenamed;
        } else if (endsWith(endTag)) {
            m_pos -= qsizetype(endTag.size());
            std::memcpy(m_base + m_pos, "</BreakInterval>", 16);
            m_pos += 16;
        }
    }

    SettingsFileReport &m_report;
    SettingsSink m_sink;
    QByteArray m_out;
    char *m_base = nullptr;
    qsizetype m_pos = 0;
    qsizetype m_limit = 0; // m_flushAt, or the end of a buffer still smaller than the block
    bool m_rename = false;
    const qsizetype m_flushAt;
    bool m_openLine = false;     // characters written since the last line end
    bool m_skipLineFeed = false; // the last character was a CR: a LF right after it is part of it
};

namespace {

// Bytes that need no decoding and no care from the line writer: most of a settings file.
constexpr auto isPlain = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0; byte < 0x80; ++byte)
        plain[byte] = byte != '\r' && byte != '\n' && byte != '>';
    return plain;
}();

// The length of a UTF-8 sequence at the very end that is well-formed so far but unfinished (its
// other bytes are in the next block), or 0.
qsizetype unfinishedTail(const uchar *begin, const uchar *end)
{
    for (qsizetype length = 1; length <= 3 && end - length >= begin; ++length) {
        const uchar byte = end[-length];
        if (byte >= 0x80 && byte <= 0xBF)
            continue; // a continuation byte: its lead is further back
        if (byte < 0xC2 || byte > 0xF4)
            return 0;
        char32_t c = 0;
        const int needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return Utf8::decodeOne(end - length, end, c) == length && length < needed ? length : 0;
    }
    return 0;
}

bool startsWith(QByteArrayView bytes, const char *mark, qsizetype length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), mark, size_t(length)) == 0;
}

} // namespace

SettingsConverter::SettingsConverter(bool renameBreakLevels,
                                     SettingsSink sink,
                                     qsizetype outputBlock)
    : m_out(std::make_unique<Writer>(std::move(sink), renameBreakLevels, outputBlock, m_report))
{}

void SettingsConverter::putReplacement()
{
    // Each line once, however many characters of it were replaced.
    const qint64 line = m_out->currentLine();
    if (m_report.replacedLines.size() < SettingsFileReport::replacedLinesKept
        && (m_report.replacedLines.isEmpty() || m_report.replacedLines.last() != line))
        m_report.replacedLines << line;
    ++m_report.replaced;
    m_out->put(Utf8::replacementCharacter);
}

void SettingsConverter::putAnsi(char32_t c)
{
    // No code page has a byte for U+FFFD: here it always stands for bytes the code page rejects.
    if (c == Utf8::replacementCharacter)
        putReplacement();
    else
        m_out->put(c);
}

void SettingsConverter::putDecoded(char32_t c, const uchar *bytes, qsizetype length)
{
    // U+FFFD itself, well-formed in the file, is no replacement.
    if (c == Utf8::replacementCharacter
        && !(length == 3 && std::memcmp(bytes, "\xEF\xBF\xBD", 3) == 0))
        putReplacement();
    else
        m_out->put(c);
}

SettingsConverter::~SettingsConverter() = default;

void SettingsConverter::feed(QByteArrayView block)
{
    if (m_encoding != Encoding::Unknown) {
        decode(block);
        return;
    }
    m_pending.append(block); // the longest mark has three bytes
    if (m_pending.size() >= 3)
        detectEncoding();
}

void SettingsConverter::detectEncoding()
{
    qsizetype mark = 0;
    if (startsWith(m_pending, "\xEF\xBB\xBF", 3)) {
        m_encoding = Encoding::Utf8;
        m_report.encoding = QStringLiteral("UTF-8 with a mark");
        mark = 3;
    } else if (startsWith(m_pending, "\xFF\xFE", 2)) {
        m_encoding = Encoding::Utf16LE;
        m_report.encoding = QStringLiteral("UTF-16 LE with a mark");
        mark = 2;
    } else if (startsWith(m_pending, "\xFE\xFF", 2)) {
        m_encoding = Encoding::Utf16BE;
        m_report.encoding = QStringLiteral("UTF-16 BE with a mark");
        mark = 2;
    } else {
        m_codePage = &Ansi::CodePage::system();
        m_encoding = m_codePage->isUtf8()         ? Encoding::Utf8
                     : m_codePage->isDoubleByte() ? Encoding::AnsiDoubleByte
                                                  : Encoding::AnsiSingleByte;
        m_report.encoding = QStringLiteral("no mark, read as ") + m_codePage->name();
    }
    const QByteArray text = m_pending.mid(mark);
    m_pending.clear();
    decode(text);
}

void SettingsConverter::decode(QByteArrayView bytes)
{
    switch (m_encoding) {
    case Encoding::Utf8:
        decodeUtf8(bytes);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        decodeUtf16(bytes);
        break;
    case Encoding::AnsiSingleByte:
    case Encoding::AnsiDoubleByte:
        decodeAnsi(bytes);
        break;
    case Encoding::Unknown:
        break;
    }
}

// Each maximal ill-formed subsequence becomes one U+FFFD. A sequence unfinished at the end of the
// block is held back and completed with the first bytes of the next.
void SettingsConverter::decodeUtf8(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = data + bytes.size();
    if (!m_pending.isEmpty() && data < end) {
        const qsizetype carried = m_pending.size();
        m_pending.append(bytes.first(std::min<qsizetype>(4 - carried, bytes.size())));
        const auto *held = reinterpret_cast<const uchar *>(m_pending.constData());
        const uchar *const heldEnd = held + m_pending.size();
        if (unfinishedTail(held, heldEnd) == m_pending.size())
            return; // still unfinished: this block was shorter than the sequence
        char32_t c = 0;
        const qsizetype length = Utf8::decodeOne(held, heldEnd, c);
        data += length - carried;
        putDecoded(c, held, length);
        m_pending.clear();
    }
    const uchar *const complete = end - unfinishedTail(data, end);
    while (data < complete) {
        const uchar *run = data;
        while (run < complete && isPlain[*run])
            ++run;
        if (run > data)
            m_out->putPlain(data, run - data);
        if (run < complete) {
            char32_t c = 0;
            const qsizetype length = Utf8::decodeOne(run, complete, c);
            putDecoded(c, run, length);
            run += length;
        }
        data = run;
    }
    m_pending.append(reinterpret_cast<const char *>(complete), end - complete);
}

// Plain ASCII is copied in runs; any other byte goes through the code page's tables. A lead byte
// at the end of a block waits for its partner.
void SettingsConverter::decodeAnsi(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = data + bytes.size();
    if (!m_pending.isEmpty() && data < end) {
        const uchar pair[2] = {uchar(m_pending[0]), *data};
        m_pending.clear();
        char32_t c = 0;
        data += m_codePage->decodeOne(pair, pair + 2, c) - 1;
        putAnsi(c);
    }
    while (data < end) {
        const uchar *run = data;
        while (run < end && isPlain[*run])
            ++run;
        if (run > data)
            m_out->putPlain(data, run - data);
        if (run < end) {
            char32_t c = 0;
            const int length = m_codePage->decodeOne(run, end, c);
            if (length == 0) {
                m_pending.append(char(*run));
                return;
            }
            putAnsi(c);
            run += length;
        }
        data = run;
    }
}

// Two bytes to a code unit; a byte left over at the end of a block waits for its partner.
void SettingsConverter::decodeUtf16(QByteArrayView bytes)
{
    const bool littleEndian = m_encoding == Encoding::Utf16LE;
    const auto unitAt = [littleEndian](const uchar *pair) {
        return littleEndian ? char16_t(pair[0] | pair[1] << 8) : char16_t(pair[0] << 8 | pair[1]);
    };
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = data + bytes.size();
    if (!m_pending.isEmpty() && data < end) {
        const uchar pair[2] = {uchar(m_pending[0]), *data++};
        const char16_t unit = unitAt(pair);
        decodeUnits(&unit, 1);
        m_pending.clear();
    }
    std::array<char16_t, 4096> units;
    while (end - data >= 2) {
        const qsizetype count = std::min<qsizetype>((end - data) / 2, qsizetype(units.size()));
        for (qsizetype i = 0; i < count; ++i, data += 2)
            units[size_t(i)] = unitAt(data);
        decodeUnits(units.data(), count);
    }
    if (data < end)
        m_pending.append(char(*data));
}

// UTF-16 code units to code points; a surrogate without its partner becomes U+FFFD. A high
// surrogate at the end of a block waits for the next.
void SettingsConverter::decodeUnits(const char16_t *units, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (m_highSurrogate) {
            const char16_t high = m_highSurrogate;
            m_highSurrogate = 0;
            if (Utf16::isLowSurrogate(unit)) {
                m_out->put(Utf16::combine(high, unit));
                continue;
            }
            putReplacement();
        }
        if (!Utf16::isSurrogate(unit))
            m_out->put(unit);
        else if (Utf16::isHighSurrogate(unit))
            m_highSurrogate = unit;
        else
            putReplacement();
    }
}

void SettingsConverter::finish()
{
    if (m_encoding == Encoding::Unknown)
        detectEncoding();
    const bool unfinished = m_encoding == Encoding::Utf8 || m_encoding == Encoding::AnsiDoubleByte;
    if (unfinished && !m_pending.isEmpty())
        putReplacement(); // an unfinished sequence, or a lead byte, at the very end
    // A last odd byte of UTF-16 is dropped, and the report says so.
    m_report.oddByteDropped = !unfinished && !m_pending.isEmpty();
    m_pending.clear();
    if (m_highSurrogate)
        putReplacement();
    m_highSurrogate = 0;
    m_out->finish();
}

void convertSettingsFile(QByteArrayView source,
                         bool renameBreakLevels,
                         const SettingsSink &sink,
                         qsizetype inputBlock,
                         qsizetype outputBlock)
{
    SettingsConverter converter(renameBreakLevels, sink, outputBlock);
    inputBlock = std::max<qsizetype>(inputBlock, 1);
    for (qsizetype at = 0; at < source.size(); at += inputBlock)
        converter.feed(source.sliced(at, std::min(inputBlock, source.size() - at)));
    converter.finish();
}

QByteArray convertSettingsFile(QByteArrayView source, bool renameBreakLevels)
{
    QByteArray converted;
    convertSettingsFile(source, renameBreakLevels,
                        [&converted](QByteArrayView piece) { converted.append(piece); });
    return converted;
}
