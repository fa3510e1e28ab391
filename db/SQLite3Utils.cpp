/*
 * Converts text between QString and SQLite's UTF-8 through the Utf8 codec.
 */
#include "db/SQLite3Utils.h"

#include "core/TextCodecs.h"

#include <cstring>

QByteArray EncodeUtf8(const QString &Text)
{
    return Utf8::encode(Text);
}

QString DecodeUtf8(const char *Data, qsizetype Length)
{
    // Error messages and column names come from SQLite without a length, as -1.
    if (Length < 0)
        Length = Data ? qsizetype(std::strlen(Data)) : 0;
    return Utf8::decode(Data, Length);
}
