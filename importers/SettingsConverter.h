#pragma once

#include "report/RunReport.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace Ansi {
class CodePage;
}

// How a settings file's text travels: decoded by its byte-order mark (else the ANSI code page),
// every line ended by CR LF, written as UTF-8 behind a mark. With renameBreakLevels the tags
// <BreakLevels> and </BreakLevels> become their BreakInterval forms, as Tournaments.xml needs.
//
// The converter streams: the source arrives in blocks of any size (a byte sequence, a UTF-16 code
// unit, a surrogate pair, a CR LF or a tag may be split between two), and the new file, mark
// included, leaves through the sink in pieces of about outputBlock bytes, in order. Memory does
// not grow with the file.
//
// The converter also counts what it did (the encoding found, lines, tags renamed, characters
// replaced by U+FFFD and the lines of the first of them) into a SettingsFileReport; the bytes are
// left to whoever reads the source and takes the pieces.
using SettingsSink = std::function<void(QByteArrayView piece)>;

class SettingsConverter
{
public:
    static constexpr qsizetype defaultInputBlock = 1 << 20;
    static constexpr qsizetype defaultOutputBlock = 1 << 20;

    SettingsConverter(bool renameBreakLevels,
                      SettingsSink sink,
                      qsizetype outputBlock = defaultOutputBlock);
    ~SettingsConverter();

    void feed(QByteArrayView block);
    void finish(); // after the last block

    const SettingsFileReport &report() const { return m_report; }

private:
    class Writer;
    enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE, AnsiSingleByte, AnsiDoubleByte };

    void detectEncoding(); // from the first bytes, or all of them when fewer
    void decode(QByteArrayView bytes);
    void decodeUtf8(QByteArrayView bytes);
    void decodeUtf16(QByteArrayView bytes);
    void decodeAnsi(QByteArrayView bytes);
    void decodeUnits(const char16_t *units, qsizetype count);
    void putReplacement();    // a U+FFFD that stands for something ill-formed
    void putAnsi(char32_t c); // a character of the ANSI code page, U+FFFD for rejected bytes
    // A character Utf8::decodeOne took from length bytes at bytes.
    void putDecoded(char32_t c, const uchar *bytes, qsizetype length);

    SettingsFileReport m_report; // before m_out, which counts into it

    std::unique_ptr<Writer> m_out;
    Encoding m_encoding = Encoding::Unknown;
    QByteArray m_pending;         // bytes held back: an unfinished mark, sequence or code unit
    char16_t m_highSurrogate = 0; // a UTF-16 high surrogate waiting for its partner
    const Ansi::CodePage *m_codePage = nullptr; // with the ANSI code page
};

// The whole conversion of a source held in memory, fed in blocks of inputBlock bytes.
void convertSettingsFile(QByteArrayView source,
                         bool renameBreakLevels,
                         const SettingsSink &sink,
                         qsizetype inputBlock = SettingsConverter::defaultInputBlock,
                         qsizetype outputBlock = SettingsConverter::defaultOutputBlock);
// The same, returning the whole new file.
QByteArray convertSettingsFile(QByteArrayView source, bool renameBreakLevels);
