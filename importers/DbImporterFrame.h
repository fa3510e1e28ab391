#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TSQLite3Statement;
class UserMessages;

// Binds one source row to the insert; false leaves the row out.
using RowRule = std::function<bool(const TSQLite3Statement &select, TSQLite3Statement &insert)>;

// Binds every result column, in order, to the parameter of the same place.
bool copyByPosition(const TSQLite3Statement &select, TSQLite3Statement &insert);

// One transaction on the destination: every row of the select, through the rule, into the insert.
struct CopyPhase
{
    QString select;
    QString insert;
    RowRule rule = &copyByPosition;
};

// What makes one database importer: its file, its messages, its tables and its copy phases.
struct DbImporter
{
    QString fileName;    // "System.db"
    QString contentName; // "system", as in "Cannot find version 5 system database file:"
    QStringList schema;  // run after the Meta table and its row
    std::vector<CopyPhase> phases;
    QStringList sourceTables; // the version 5 tables the phases read: each must be a real table
};

// The steps every database importer takes: find the version 5 file, ask before replacing the
// destination, create the destination afresh with its Meta table and schema, copy each phase in a
// transaction and release everything. A source table that is a view or a virtual table raises
// ESQLite3Error before any row is read. False when the source is missing, the operator
// declines the overwrite or the destination cannot be created; a failure while copying raises
// ESQLite3Error, after the connections are released (which rolls back the phase under way).
bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages);
