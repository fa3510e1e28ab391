#pragma once

#include "importers/ImportReport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TSQLite3Statement;
class UserMessages;
struct CopyPhase;

// The row a copy phase is on, as its rule sees it: the select's current row and the insert to bind
// it to. What the rule does to the row by name, and every value the way to text changes, goes to
// the table's report here; a row copied unchanged costs nothing more.
class RowCopy
{
public:
    RowCopy(const TSQLite3Statement &select,
            TSQLite3Statement &insert,
            const CopyPhase &phase,
            TableReport &report)
        : select(select)
        , insert(insert)
        , m_phase(phase)
        , m_report(report)
    {}

    const TSQLite3Statement &select;
    TSQLite3Statement &insert;

    // insert.BindColumnText, noting a changed value.
    void bindColumn(int param, int column);
    // select.ColumnText, noting a changed value.
    QString columnText(int column);
    // The rule leaves the row out by its name: returns false, for the rule to return.
    bool leaveOut(const QString &name);
    // The rule gives the row's key (the first key column) another name.
    void rename(const QString &from, const QString &to);

    // The row's key values as the destination gets them, and as "Column=value" each.
    QStringList keyValues() const;
    RowKey key() const;
    void startRow() { m_renamedKey.clear(); }

private:
    void noteChange(unsigned change, int column);

    const CopyPhase &m_phase;
    TableReport &m_report;
    QString m_renamedKey; // set by rename() for the current row
};

// Binds one source row to the insert; false leaves the row out (through RowCopy::leaveOut).
using RowRule = std::function<bool(RowCopy &row)>;

// Binds every result column, in order, to the parameter of the same place.
bool copyByPosition(RowCopy &row);

// One transaction on the destination: every row of the select, through the rule, into the insert.
struct CopyPhase
{
    QString select;
    QString insert;
    RowRule rule = &copyByPosition;
    QString table;        // the destination table, as the report names it
    QStringList keyNames; // the destination's key columns, taken from the select's first columns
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
// The report, when given, receives the source, its tables' counts and the rows that did not
// arrive as they were.
bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages,
                   KindReport *report);
