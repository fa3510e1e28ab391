#pragma once

#include "importers/CopyPhase.h"

#include <QString>
#include <QStringList>

#include <vector>

class UserMessages;
struct KindResult;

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
// The result, when given, receives the outcome, the source, its tables' counts and the facts about
// the rows that did not arrive as they were, as they happen.
bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages,
                   KindResult *result,
                   const QString &dryRunFolder = QString());
