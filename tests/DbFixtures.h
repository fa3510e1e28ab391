#pragma once

#include "db/SQLite3Wrap.h"

#include <QStringList>

#include <functional>

// Small helpers for tests on real database files and the errors SQLite raises on them.
namespace DbFixtures {

// A version 5 Players table with the 28 columns version 5 has, each as the importer reads it.
inline constexpr const char *version5Players
    = "CREATE TABLE Players (Player, Title, Level, RealName, PasswordHash, Gender, Location, "
      "Balance, LastReset, Permissions, Tickets, ChipsTransfer, ChipsAccept, Chat, ChatColor1, "
      "ChatColor2, FirstLogin, LastLogin, Logins, Email, ValCode, Avatar, AvatarFile, Custom, "
      "Note, ERake, PRake, TFees);";

// Creates (or extends) a database by running SQL text, several statements allowed.
inline void createDatabase(const QString &path, const QString &sql)
{
    TSQLite3Database db;
    db.Open(path);
    db.Execute(sql);
}

// Every row of a query, its columns joined by '|'. Use quote() or typeof() in the query where
// NULL and empty text must differ.
inline QStringList queryRows(const QString &path, const QString &sql)
{
    TSQLite3Database db;
    db.Open(path, TSQLite3Database::OpenMode::ReadWriteExisting);
    const auto query = db.Prepare(sql);
    QStringList rows;
    while (query->StepRow()) {
        QStringList columns;
        for (int i = 0; i < query->ColumnCount(); ++i)
            columns << query->ColumnText(i);
        rows << columns.join(u'|');
    }
    return rows;
}

// The message of the ESQLite3Error the call raises, or "<no error>".
inline QString errorMessage(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ESQLite3Error &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace DbFixtures
