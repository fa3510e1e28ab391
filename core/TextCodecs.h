#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// The text encodings the utility reads and writes: UTF-8, UTF-16 and the system's ANSI code page.
// Ill-formed input never fails: it becomes U+FFFD.

namespace Utf8 {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the code point at data[0] (with at least one byte before end) into c and returns how
// many bytes it took. An ill-formed sequence gives U+FFFD and the length of its maximal subpart
// (at least 1), as Unicode recommends.
inline int decodeOne(const unsigned char *data, const unsigned char *end, char32_t &c)
{
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        c = replacementCharacter;
        return 1;
    }
    char32_t value = lead & (0x7F >> length);
    int taken = 1;
    for (; taken < length && data + taken < end; ++taken) {
        const unsigned char next = data[taken];
        const bool fits
            = taken == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits)
            break;
        value = (value << 6) | (next & 0x3F);
    }
    c = taken == length ? value : replacementCharacter;
    return taken;
}

// True when the bytes are well-formed UTF-8 (NUL bytes included), so that decoding and encoding
// them again would give the same bytes.
bool isValid(const char *data, qsizetype length);

// UTF-8 bytes to UTF-16 text; each maximal ill-formed subsequence becomes one U+FFFD.
QString decode(const char *data, qsizetype length);

// UTF-16 text to UTF-8, NUL characters included; an unpaired surrogate becomes U+FFFD (Qt's own
// conversion would write '?').
QByteArray encode(const QString &text);

} // namespace Utf8

namespace Utf16 {

inline bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
inline bool isSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}
inline char32_t combine(char16_t high, char16_t low)
{
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

} // namespace Utf16

namespace Ansi {

// The system's ANSI code page as tables, built once: what each byte stands for alone and, in a
// double-byte code page, what each pair of a lead byte and the byte after it stands for. Off
// Windows it is windows-1252; on Windows the code page that GetACP reports, every byte and pair
// decoded by the system itself (Qt 6.4's decoder of the system code page drops a U+0000 at the end
// of each block it is given, and in a double-byte code page an invalid byte with the one after it).
class CodePage
{
public:
    static const CodePage &system();

    int number() const { return m_number; }
    // The name the report gives: "windows-1252", or "UTF-8" when the code page is 65001.
    QString name() const;
    // Code page 65001: the text is decoded as UTF-8.
    bool isUtf8() const { return m_number == 65001; }
    bool isDoubleByte() const { return !m_pairs.empty(); }

    // The character of each byte standing alone: U+FFFD when the code page has none for it (also
    // for a lead byte, which has none without the byte after it).
    const char16_t *singleByteTable() const { return m_single.data(); }
    bool isLeadByte(uchar byte) const { return m_pairRow[byte] != 0; }

    // Decodes the character at data[0] (data < end) into c and returns how many bytes it took, or
    // 0 for a lead byte whose partner is not there yet. A pair the code page rejects becomes
    // U+FFFD; when its second byte is ASCII, only the lead byte is taken and the ASCII byte stays a
    // character of its own (as the WHATWG decoders of these code pages have it), so a stray lead
    // byte never swallows a line break or a '<'.
    int decodeOne(const uchar *data, const uchar *end, char32_t &c) const
    {
        const uchar byte = data[0];
        if (!isLeadByte(byte)) {
            c = m_single[byte];
            return 1;
        }
        if (end - data < 2)
            return 0;
        c = m_pairs[size_t(m_pairRow[byte] - 1) * 256 + data[1]];
        return c == Utf8::replacementCharacter && data[1] < 0x80 ? 1 : 2;
    }

private:
    CodePage();

    int m_number = 1252;
    std::array<char16_t, 256> m_single{};
    std::array<uchar, 256> m_pairRow{}; // 0 when not a lead byte, else 1 + its row in m_pairs
    std::vector<char32_t> m_pairs;
};

} // namespace Ansi
