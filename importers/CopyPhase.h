#pragma once

#include "report/RunReport.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TSQLite3Database;
class TSQLite3Statement;
class UserMessages;
class RowCopy;

// Binds one source row to the insert; false leaves the row out (through RowCopy::leaveOut).
using RowRule = std::function<bool(RowCopy &row)>;

// Binds every result column, in order, to the parameter of the same place.
bool copyByPosition(RowCopy &row);

// "INSERT INTO Table (A, B) VALUES (?, ?)", as a plan's own statements are written.
QString insertStatement(const QString &table, const QStringList &columns);

// One transaction on the destination: every row of the select, through the rule, into the table.
struct CopyPhase
{
    QString sourceTable;       // the version 5 table
    QStringList sourceColumns; // what the select reads of it, in order, as SQL names them
    QString table;             // the destination table
    RowWords words;            // what the summary calls its rows, and why it refuses one
    QStringList columns;       // the insert's, in the order of its parameters
    int keyColumns = 1;        // the first columns, which make the table's key
    RowRule rule = &copyByPosition;
    // Per column of the insert, in its order: the value, as UTF-8, that every row gets in it (the
    // insert writes it as a literal), or nullptr where the rule binds the row's own. Empty: the
    // rule binds every column.
    std::vector<const char *> fixedValues = {};
};

// Where each parameter of the phase's insert (from 0) has its value in a batch's row: its place
// among the values the rule binds, or -1 for a fixed value.
std::vector<int> valuePlaces(const CopyPhase &phase);
// How many values a batch's row holds: the places of valuePlaces that are not -1.
int boundValueCount(const std::vector<int> &places);

// "SELECT Property, Value FROM Settings": what the phase reads, in that order; extraColumn, when
// given, is read after those.
QString selectStatement(const CopyPhase &phase, const QString &extraColumn = QString());

// How the copy reads the version 5 rowid of the phase's table (its sourceTable): as rowid, or as
// _rowid_ or oid where a column of that name hides the one before; none where the table has no
// rowid (WITHOUT ROWID) or its columns hide all three names. Noted in the table's report.
void findRowids(TSQLite3Database &source, TableReport &table);

// Once the phase is written: the version 5 values of the rows the destination refused, which the
// writer knows only by their key as stored, read again by rowid (by place where there is none)
// into the table's skipped rows. columns: the phase's, at the start of its select.
void addSkippedValues(TSQLite3Database &source,
                      const CopyPhase &phase,
                      TableReport &table,
                      int columns);

// The rows the reading thread hands to the writing one: a few hundred rows or about a MiB, each
// with a value (UTF-8, as it is to be stored) or none for every parameter of the insert that the
// rule binds (in the order of valuePlaces).
struct RowBatch
{
    static constexpr quint32 unbound = 0xFFFFFFFF;

    // Bytes that grow without being cleared first: each row's values are written over them at once.
    class Bytes
    {
    public:
        const char *data() const { return m_data.get(); }
        size_t size() const { return m_size; }
        void reserve(size_t room)
        {
            if (room > m_room)
                grow(room);
        }
        // Room for that many more bytes at the end, to be written over. Once a row has its room,
        // data() is never null, so that an empty value is never taken for NULL.
        char *extend(size_t bytes)
        {
            if (!m_data || m_size + bytes > m_room) [[unlikely]]
                grow(std::max({m_room * 2, m_size + bytes, size_t(256)}));
            char *const end = m_data.get() + m_size;
            m_size += bytes;
            return end;
        }

    private:
        void grow(size_t room);

        std::unique_ptr<char[]> m_data;
        size_t m_size = 0;
        size_t m_room = 0;
    };

    Bytes bytes;                                     // the values, one after the other
    std::vector<std::pair<quint32, quint32>> values; // (offset, length) per row and parameter
    std::vector<qint64> places;                      // of each row, among the rows read, from 1
    std::vector<qint64> rowids;                      // of each row in version 5 (else its place)
    qint64 rowsRead = 0;                             // left-out rows included

    // The value of the parameter at its place among a row's values (from 0) in the row (from 0)
    // that holds that many: null where the row has none.
    QByteArrayView value(size_t row, size_t valuesARow, size_t place) const
    {
        const auto [at, length] = values[row * valuesARow + place];
        if (length == unbound)
            return {};
        return QByteArrayView(bytes.data() + at, length);
    }
};

// The values of a select's current row as the report keeps a row that did not arrive.
class RowValues
{
public:
    // One per column from the first, valid until the select's next step.
    const ValueBytes *read(const TSQLite3Statement &select, int columns);

private:
    std::vector<QByteArray> m_digits; // of numbers
    std::vector<ValueBytes> m_values;
};

// The row a copy phase is on, as its rule sees it: the phase's columns of the select's current row
// (the copy reads the version 5 rowid after them), and the values for the insert that the rule
// sets. What the rule does to the row by name, and every value the way to text changes, goes to
// the table's report as facts about this row; a row copied unchanged costs nothing more.
class RowCopy
{
public:
    // columns: the select's columns that are the phase's; rowids: the version 5 rowid follows them.
    RowCopy(const TSQLite3Statement &select,
            int columns,
            bool rowids,
            const CopyPhase &phase,
            TableReport &table);
    ~RowCopy();

    int columnCount() const { return m_columns; }
    QString columnName(int column) const;
    // The values the rule binds in each row of the batch (the insert's parameters less the fixed).
    int valueCount() const { return m_valueCount; }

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

    // Runs the rule on the select's current row, the place-th read: a row to insert is added to the
    // batch, and the row's facts to the table's report. False when the rule left the row out.
    bool copy(RowBatch &batch, qint64 place);

private:
    struct Pending;
    // The version 5 rowid after the phase's columns is the copy's, not the rule's.
    void checkColumn(int column) const
    {
        if (unsigned(column) >= unsigned(m_columns)) [[unlikely]] // below 0 too
            indexOutOfRange();
    }
    [[noreturn]] static void indexOutOfRange();
    // The place in the row of the parameter's value.
    int placeOf(int param) const
    {
        if (unsigned(param - 1) >= unsigned(m_places.size())) [[unlikely]] // below 1 too
            indexOutOfRange();
        const int place = m_places[size_t(param - 1)];
        if (place < 0) [[unlikely]]
            fixedValueBound();
        return place;
    }
    [[noreturn]] static void fixedValueBound();
    void storeRow();
    void noteChange(unsigned change, int column);
    void reportFacts(bool kept);

    const TSQLite3Statement &m_select;
    const int m_columns;
    const bool m_rowids;
    const CopyPhase &m_phase;
    TableReport &m_table;
    const std::vector<int> m_places; // of each parameter's value in the row, from valuePlaces
    const int m_valueCount;          // in each row of the batch
    RowBatch *m_batch = nullptr;
    qint64 m_place = 0;
    qint64 m_rowid = 0;
    // The current row's values as the rule binds them, each place's until the row is in the batch:
    // SQLite's own bytes (valid until the select's next step) or those in m_made.
    std::vector<QByteArrayView> m_row;
    std::vector<QByteArray> m_made; // mended or given by the rule
    RowValues m_values;
    QString m_leftOutName;
    std::vector<Pending> m_pending; // the current row's facts, until its key is known
};

// The rows of a kind's tables as found before the copy.
struct RowTotal
{
    qint64 rows = -1;       // -1: not known
    bool estimated = false; // true: there may be fewer (or, rarely, more)
};

// How far the copy of a kind's rows has come, across its phases, for the operator.
struct RowProgress
{
    UserMessages &messages;
    RowTotal total;  // the rows of every phase, as found first
    qint64 done = 0; // read by the phases before the one under way
};

// The rows of the tables, found first so that the operator sees how far the copy has come, without
// reading the tables: for a table with rowids, its largest rowid (one look at the end of its
// B-tree), which is the count unless rows were deleted (or rowids chosen) and then more, so only an
// estimate; for one without, SQLite's count, which walks its pages. Not known (-1) when a table is
// missing or cannot be read (a damaged page, a stop): the copy then meets the same fault and says
// what it is.
RowTotal estimateRows(TSQLite3Database &source, const QStringList &tables);

// Copies one phase: the rows are read and converted on a thread of their own while this one writes
// them with one INSERT ... SELECT from the batches, in one transaction on the destination. A
// refused row is skipped and reported with its version 5 values and the row that holds its key, a
// row left out by the rule with its values; a failure on either side raises after both threads
// have stopped, and the transaction is rolled back. A stop comes as SQLite's "interrupted", from
// the stop check of either connection.
void copyPhase(TSQLite3Database &source,
               TSQLite3Database &dest,
               const CopyPhase &phase,
               RowProgress &progress,
               TableReport &table);
