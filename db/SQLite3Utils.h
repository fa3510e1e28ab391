#pragma once

#include <QByteArray>
#include <QString>

// "Name" as an SQL statement names a table or a column: quoted, quotes doubled.
inline QString QuotedSqlName(const QString &Name)
{
    return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// UTF-16 text to UTF-8 bytes, NUL characters included; an unpaired surrogate becomes U+FFFD.
QByteArray EncodeUtf8(const QString &Text);

// UTF-8 bytes to UTF-16 text: Length bytes, NULs included, or up to the first NUL when Length is
// negative (a null Data gives empty text). Never fails: each maximal ill-formed subsequence
// becomes one U+FFFD.
QString DecodeUtf8(const char *Data, qsizetype Length);
