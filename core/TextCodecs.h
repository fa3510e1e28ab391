#pragma once

#include <QByteArray>
#include <QString>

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

// The code point of each byte when the ANSI code page is a single-byte one that this build knows
// by heart (windows-1252 off Windows); nullptr when decode must be used instead.
const char16_t *singleByteTable();

// Decodes text in the system's ANSI code page: windows-1252 where the system has none of its own.
QString decode(QByteArrayView bytes);

} // namespace Ansi
