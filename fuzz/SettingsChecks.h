#pragma once
// What every conversion of a settings file must give, whatever its bytes: shared by the fuzz
// target, which feeds it arbitrary inputs, and by TestFuzzCorpus, which replays the inputs it
// found, so that a finding stays fixed.
//
// An input is two bytes that choose the block sizes, then the file. The file is converted in
// input blocks of 1 to 256 bytes with output blocks of 1 to 256 bytes, so that the fuzzer cuts a
// mark, a UTF-8 sequence, a UTF-16 code unit, a surrogate pair, a CR LF or a BreakLevels tag
// wherever it likes, and once in the production blocks. Both must give the same bytes: a UTF-8
// mark, valid UTF-8, every line ended by CR LF with no CR or LF alone, a fixed point of the
// conversion, and with the Tournaments.xml renaming no BreakLevels tag left.
#include "core/TextCodecs.h"
#include "importers/SettingsConverter.h"

#include <QByteArray>
#include <QByteArrayView>

namespace SettingsChecks {

struct Input
{
    qsizetype inputBlock = SettingsConverter::defaultInputBlock;
    qsizetype outputBlock = SettingsConverter::defaultOutputBlock;
    QByteArrayView file;
};

inline Input parse(QByteArrayView input)
{
    if (input.size() < 2)
        return {1, 1, {}};
    return {1 + uchar(input[0]), 1 + uchar(input[1]), input.sliced(2)};
}

// The bytes of one conversion, with the pieces the sink receives checked on the way: none empty,
// none larger than the output block and the few bytes kept back for a tag (memory must not grow
// with the file).
inline QByteArray convert(QByteArrayView file,
                          bool rename,
                          qsizetype inputBlock,
                          qsizetype outputBlock,
                          const char *&fault)
{
    QByteArray converted;
    const auto sink = [&](QByteArrayView piece) {
        if (piece.isEmpty())
            fault = "an empty piece";
        else if (piece.size() > outputBlock + 32)
            fault = "a piece larger than the output block";
        converted.append(piece);
    };
    convertSettingsFile(file, rename, sink, inputBlock, outputBlock);
    return converted;
}

inline const char *lineEndFault(const QByteArray &bytes)
{
    const qsizetype cr = bytes.count('\r');
    if (cr != bytes.count('\n'))
        return "CR or LF alone";
    for (qsizetype at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1)) {
        if (at + 1 >= bytes.size() || bytes[at + 1] != '\n')
            return "CR without LF";
    }
    if (bytes.size() != 3 && !bytes.endsWith("\r\n"))
        return "last line without CR LF";
    return nullptr;
}

// nullptr when every check holds, else what failed.
inline const char *firstFault(QByteArrayView input)
{
    const Input in = parse(input);
    for (const bool rename : {false, true}) {
        const char *fault = nullptr;
        const QByteArray whole = convert(in.file, rename, SettingsConverter::defaultInputBlock,
                                         SettingsConverter::defaultOutputBlock, fault);
        const QByteArray split = convert(in.file, rename, in.inputBlock, in.outputBlock, fault);
        if (fault)
            return fault;
        if (split != whole)
            return "small blocks give other bytes than the production blocks";
        if (!whole.startsWith("\xEF\xBB\xBF"))
            return "no UTF-8 mark";
        if (!Utf8::isValid(whole.constData() + 3, whole.size() - 3))
            return "invalid UTF-8";
        if (const char *ends = lineEndFault(whole))
            return ends;
        if (convert(whole, rename, in.inputBlock, in.outputBlock, fault) != whole)
            return "not a fixed point";
        if (fault)
            return fault;
        if (rename && (whole.contains("<BreakLevels>") || whole.contains("</BreakLevels>")))
            return "BreakLevels tag left";
    }
    return nullptr;
}

} // namespace SettingsChecks
