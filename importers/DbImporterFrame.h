#pragma once

#include "importers/ImportReport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class TSQLite3Statement;
class UserMessages;
struct CopyPhase;

// The values a copy phase hands from the reading thread to the writing one: a few hundred rows,
// each with a value (UTF-8, as it is to be stored) or none for every parameter of the insert.
struct RowBatch
{
    static constexpr quint32 unbound = 0xFFFFFFFF;

    std::string bytes;                               // the values, one after the other
    std::vector<std::pair<quint32, quint32>> values; // (offset, length) per row and parameter
    std::vector<qint64> places;                      // of each row, among the rows read, from 1
    std::vector<qint64> leftOut;                     // places of the rows the rule left out
};

// The row a copy phase is on, as its rule sees it: the select's current row, and the values for
// the insert that the rule sets. What the rule does to the row by name, and every value the way to
// text changes, goes to the table's report here; a row copied unchanged costs nothing more.
class RowCopy
{
public:
    RowCopy(const TSQLite3Statement &select,
            const CopyPhase &phase,
            TableReport &report,
            int params)
        : select(select)
        , m_phase(phase)
        , m_report(report)
        , m_params(params)
    {}

    const TSQLite3Statement &select;

    // The column's text, as the insert is to store it, for the parameter, noting a changed value.
    void bindColumn(int param, int column);
    // A text, or well-formed UTF-8 bytes, for the parameter.
    void bindText(int param, const QString &text);
    void bindUtf8(int param, QByteArrayView utf8);
    // select.ColumnText, noting a changed value.
    QString columnText(int column);
    // The rule leaves the row out by its name: returns false, for the rule to return.
    bool leaveOut(const QString &name);
    // The rule gives the row's key (the first key column) another name.
    void rename(const QString &from, const QString &to);

    // A new row in the batch, every parameter unbound; dropRow() takes it back out.
    void startRow(RowBatch &batch);
    void dropRow();

private:
    void noteChange(unsigned change, int column);

    const CopyPhase &m_phase;
    TableReport &m_report;
    const int m_params;
    RowBatch *m_batch = nullptr;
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
