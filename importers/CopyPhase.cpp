#include "importers/CopyPhase.h"

#include "core/UserMessages.h"
#include "db/SQLite3Utils.h"
#include "db/SQLite3Wrap.h"
#include "report/RunReport.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A batch goes to the writer at this many rows or bytes, whichever comes first, or after this many
// rows read (all of them left out, say), so that progress keeps showing.
constexpr size_t batchRows = 256;
constexpr size_t batchBytes = 1 << 20;
constexpr qint64 batchRowsRead = 4096;
// Batches on their way: with the one being filled and the one being written, memory stays at a
// few MiB however many rows, or however large, the table has.
constexpr size_t queuedBatches = 8;

// The batches on their way from the reading thread to the writing one.
class BatchQueue
{
public:
    // False when the writer has given up (a stop of the reading thread): the reader ends.
    bool push(RowBatch &&batch, std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait(lock, stop, [this] { return m_batches.size() < queuedBatches; }))
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }
    // The next batch; false once the reader has finished (or failed: the error is raised).
    bool pop(RowBatch &batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_finished; });
        if (m_batches.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return false;
        }
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }
    void finish(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<RowBatch> m_batches;
    bool m_finished = false;
    std::exception_ptr m_error;
};

// Reads the select and runs the rule on every row on a thread of its own, while the caller's thread
// writes: checking and converting text runs beside SQLite's B-tree work. Each thread keeps to its
// own connection and to its own fields of the table's report. Leaving the scope stops the thread.
class PhaseReader
{
public:
    // columns: the select's columns that are the phase's; rowids: the version 5 rowid follows.
    PhaseReader(TSQLite3Statement &select,
                int columns,
                bool rowids,
                const CopyPhase &phase,
                TableReport &table)
        : m_thread([this, &select, columns, rowids, &phase, &table](std::stop_token stop) {
            std::exception_ptr error;
            try {
                RowCopy row(select, columns, rowids, phase, table);
                read(select, row, table, stop);
            } catch (...) {
                error = std::current_exception();
            }
            m_queue.finish(error);
        })
    {}

    // The next batch in the order read; false at the end. Raises what ended the reading.
    bool next(RowBatch &batch) { return m_queue.pop(batch); }

private:
    void read(TSQLite3Statement &select, RowCopy &row, TableReport &table, std::stop_token stop)
    {
        RowBatch batch;
        // Each batch starts with room for as many bytes as the largest before it took (up to the
        // size at which it goes), and for its rows' values, so that filling it does not move what
        // it holds again and again.
        size_t room = 0;
        const size_t values = size_t(row.valueCount());
        const auto startBatch = [&batch, values, &room](size_t bytes) {
            room = std::min(std::max(room, bytes), batchBytes);
            batch = RowBatch();
            batch.bytes.reserve(room);
            batch.values.reserve(batchRows * size_t(values));
            batch.places.reserve(batchRows);
            batch.rowids.reserve(batchRows);
        };
        startBatch(0);
        for (qint64 place = 1; select.StepRow(); ++place) {
            ++table.read;
            ++batch.rowsRead;
            if (!row.copy(batch, place))
                ++table.leftOut;
            if (batch.places.size() == batchRows || batch.bytes.size() >= batchBytes
                || batch.rowsRead == batchRowsRead) {
                const size_t bytes = batch.bytes.size();
                if (!m_queue.push(std::move(batch), stop))
                    return;
                startBatch(bytes);
            }
        }
        m_queue.push(std::move(batch), stop);
    }

    BatchQueue m_queue;
    std::jthread m_thread; // last: it starts once the queue is there, and stops before it goes
};

// A row stored, by its rowid in version 6, its place among the rows read and its version 5 rowid.
struct Run
{
    qint64 rowid = 0;
    qint64 place = 0;
    qint64 sourceRowid = 0;
};

// The text of an SQL string literal: quotes doubled.
QString sqlLiteral(const char *utf8)
{
    return u'\'' + QString::fromUtf8(utf8).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Writes the batches into the destination with one INSERT OR IGNORE ... SELECT for the whole phase,
// which reads the rows from the batches as SQLite asks for them (a row table): no statement start,
// seek to the table's end and halt per row, and no value bound; the fixed values are literals of
// the statement. SQLite stores each row before it asks for the next, and sets the connection's last
// rowid when it stores one: so when it moves on, a last rowid that changed means the row was stored
// under it, and one that did not means the destination refused it (its key is there already). The
// outcome is that of one INSERT per row, a refused row skipped.
class PhaseWriter : public TSQLite3RowSource
{
public:
    PhaseWriter(TSQLite3Database &dest,
                const CopyPhase &phase,
                TableReport &table,
                PhaseReader &reader,
                RowProgress &progress)
        : m_dest(dest)
        , m_phase(phase)
        , m_table(table)
        , m_reader(reader)
        , m_progress(progress)
        , m_places(valuePlaces(phase))
        , m_values(boundValueCount(m_places))
    {}

    // Writes every row the reader hands over. Raises what failed on either side.
    void write()
    {
        QStringList columns;
        QStringList values;
        for (qsizetype param = 0; param < m_phase.columns.size(); ++param) {
            columns << QuotedSqlName(m_phase.columns[param]);
            const int place = m_places[size_t(param)];
            values << (place >= 0 ? QStringLiteral("c%1").arg(place)
                                  : sqlLiteral(m_phase.fixedValues[size_t(param)]));
        }
        show(0);
        {
            TSQLite3RowTable rows(m_dest, QStringLiteral("copy_rows"), m_values, *this);
            const std::unique_ptr<TSQLite3Statement> insert = m_dest.Prepare(
                QStringLiteral("INSERT OR IGNORE INTO %1 (%2) SELECT %3 FROM copy_rows")
                    .arg(QuotedSqlName(m_phase.table), columns.join(QStringLiteral(", ")),
                         values.join(QStringLiteral(", "))));
            // The connection's last rowid may be another table's (Meta's row is 1, as the first
            // row of this one will be): it starts where no new row can be.
            m_dest.SetLastInsertRowID(0);
            rows.Run(*insert);
        }
        // Every row found stored must be one SQLite counts, or the report would be wrong.
        if (m_dest.Changes() != m_table.written)
            throw EImportError(
                QStringLiteral("Copying %1: SQLite stored %2 rows, the copy saw %3 of them stored")
                    .arg(m_phase.table)
                    .arg(m_dest.Changes())
                    .arg(m_table.written));
        m_progress.done += m_read;
    }

    bool NextRow() override
    {
        if (m_row < m_batch.places.size())
            settle();
        while (++m_row >= m_batch.places.size()) {
            if (!m_reader.next(m_batch))
                return false;
            m_row = size_t(-1);
            if ((m_read + m_batch.rowsRead) / 4096 != m_read / 4096)
                show(m_read + m_batch.rowsRead);
            m_read += m_batch.rowsRead;
        }
        return true;
    }

    QByteArrayView Value(int column) const override
    {
        return m_batch.value(m_row, size_t(m_values), size_t(column));
    }

private:
    void show(qint64 rows)
    {
        m_progress.messages.showProgress(m_progress.done + rows, m_progress.total.rows,
                                         m_progress.total.estimated ? ProgressUnit::RowsOfEstimate
                                                                    : ProgressUnit::Rows);
    }

    // The current row, which SQLite has now stored or refused.
    void settle()
    {
        const qint64 rowid = m_dest.LastInsertRowID();
        if (rowid == m_last.rowid) {
            skip(m_batch, m_row);
            return;
        }
        ++m_table.written;
        addRun({rowid, m_batch.places[m_row], m_batch.rowids[m_row]});
    }

    // The row after the last one stored, by all three numbers, extends its run.
    void addRun(const Run &row)
    {
        if (m_runs.empty() || row.rowid != m_last.rowid + 1 || row.place != m_last.place + 1
            || row.sourceRowid != m_last.sourceRowid + 1)
            m_runs.push_back(row);
        m_last = row;
    }

    // Where the row stored under rowid was read: its place and version 5 rowid; {0, 0, 0} when no
    // row is stored there.
    Run readAt(qint64 rowid) const
    {
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), rowid,
                                    [](qint64 id, const Run &start) { return id < start.rowid; });
        if (run == m_runs.begin() || rowid > m_last.rowid)
            return {};
        --run;
        const qint64 offset = rowid - run->rowid;
        return {rowid, run->place + offset, run->sourceRowid + offset};
    }

    // A row the destination refused: its key, and the earlier row that holds that key, or none
    // when another constraint refused it.
    void skip(const RowBatch &batch, size_t row)
    {
        QByteArrayView key[FactLog::maxKeyColumns];
        for (int i = 0; i < m_phase.keyColumns; ++i)
            key[i] = batch.value(row, size_t(m_values), size_t(m_places[size_t(i)]));
        ++m_table.skipped;
        const qint64 holder = holderOf(key);
        const Run holderRead = holder ? readAt(holder) : Run();
        m_table.skippedRows.append({RowFact::Kind::Skipped, batch.places[row], batch.rowids[row],
                                    holderRead.place, holderRead.sourceRowid},
                                   key);
    }

    // The rowid of the row that holds the key, or 0. The key goes to the look-up as the bytes it
    // was to be stored as. It runs while the insert waits for the next row.
    qint64 holderOf(const QByteArrayView *key)
    {
        if (!m_lookup) {
            QStringList conditions;
            for (int i = 0; i < m_phase.keyColumns; ++i)
                conditions << QuotedSqlName(m_phase.columns[i])
                                  + QStringLiteral(" = ?%1").arg(i + 1);
            m_lookup = m_dest.Prepare(QStringLiteral("SELECT rowid FROM ")
                                      + QuotedSqlName(m_phase.table) + QStringLiteral(" WHERE ")
                                      + conditions.join(QStringLiteral(" AND ")));
        }
        for (int i = 0; i < m_phase.keyColumns; ++i) {
            if (key[i].isNull())
                m_lookup->BindNull(i + 1);
            else
                m_lookup->BindStaticUtf8(i + 1, key[i]);
        }
        const qint64 rowid = m_lookup->StepRow() ? m_lookup->ColumnInt64(0) : 0;
        m_lookup->Reset();
        return rowid;
    }

    TSQLite3Database &m_dest;
    const CopyPhase &m_phase;
    TableReport &m_table;
    PhaseReader &m_reader;
    RowProgress &m_progress;
    const std::vector<int> m_places; // of each parameter's value in a batch's row
    const int m_values;              // in each row of a batch
    RowBatch m_batch;                // the one SQLite reads from
    size_t m_row = size_t(-1);       // in it: the row SQLite is on
    qint64 m_read = 0;               // rows the reader has handed over, left-out rows included
    std::unique_ptr<TSQLite3Statement> m_lookup; // prepared at the first refused row
    // Where runs of rows start that were read one after the other (by place and by version 5
    // rowid) and stored under consecutive rowids: one entry a run.
    std::vector<Run> m_runs;
    Run m_last; // the last row stored: its rowid is the connection's last until the next is
};

} // namespace

QString selectStatement(const CopyPhase &phase, const QString &extraColumn)
{
    QStringList columns = phase.sourceColumns;
    if (!extraColumn.isEmpty())
        columns << extraColumn;
    return QStringLiteral("SELECT %1 FROM %2")
        .arg(columns.join(QStringLiteral(", ")), phase.sourceTable);
}

std::vector<int> valuePlaces(const CopyPhase &phase)
{
    std::vector<int> places;
    int next = 0;
    for (qsizetype param = 0; param < phase.columns.size(); ++param) {
        const bool fixed
            = size_t(param) < phase.fixedValues.size() && phase.fixedValues[size_t(param)];
        places.push_back(fixed ? -1 : next++);
    }
    return places;
}

int boundValueCount(const std::vector<int> &places)
{
    return int(std::count_if(places.begin(), places.end(), [](int place) { return place >= 0; }));
}

QString insertStatement(const QString &table, const QStringList &columns)
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")),
             QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

bool copyByPosition(RowCopy &row)
{
    const int columns = row.columnCount();
    for (int column = 0; column < columns; ++column)
        row.bindColumn(column + 1, column);
    return true;
}

// The most rows the file's pages can hold: each takes at least six bytes of a page (its cell and
// the cell's place in the page's list).
static qint64 mostRowsOf(TSQLite3Database &source)
{
    qint64 bytes = 1;
    for (const QString &pragma : {QStringLiteral("page_count"), QStringLiteral("page_size")}) {
        const std::unique_ptr<TSQLite3Statement> query
            = source.Prepare(QStringLiteral("PRAGMA ") + pragma);
        if (!query->StepYieldsRow())
            return 0;
        bytes *= query->ColumnInt64(0); // at most 2^32 pages of 2^16 bytes
    }
    return bytes / 6;
}

RowTotal estimateRows(TSQLite3Database &source, const QStringList &tables)
{
    const std::unique_ptr<TSQLite3Statement> exists
        = source.Prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                        "AND name = ?1 COLLATE NOCASE"));
    const qint64 mostRows = mostRowsOf(source);
    RowTotal total{0, false};
    for (const QString &table : tables) {
        exists->BindText(1, table);
        const bool found = exists->StepYieldsRow() && exists->ColumnInt64(0) != 0;
        exists->Reset();
        if (!found)
            return {};
        TableReport rowids;
        rowids.sourceTable = table;
        findRowids(source, rowids);
        const auto rowsBy = [&source, &table](const QString &query) -> std::optional<qint64> {
            const std::unique_ptr<TSQLite3Statement> count
                = source.Prepare(query + QuotedSqlName(table));
            if (!count->StepYieldsRow())
                return std::nullopt;
            // An empty table has no largest rowid, and one of rowids below 1 none that counts.
            return std::max<qint64>(count->ColumnInt64(0), 0);
        };
        std::optional<qint64> rows;
        bool estimated = false;
        if (rowids.rowids == RowidAccess::Read) {
            rows = rowsBy(QStringLiteral("SELECT max(%1) FROM ").arg(rowids.rowidName));
            estimated = true;
        }
        // A rowid chosen far beyond the rows (the largest there is, say) would make the share
        // stand still at 0%: where the file cannot hold that many rows, they are counted.
        if (!rows || *rows > mostRows) {
            rows = rowsBy(QStringLiteral("SELECT count(*) FROM "));
            estimated = false;
        }
        if (!rows)
            return {};
        total.rows += *rows;
        total.estimated = total.estimated || estimated;
    }
    return total;
}

void copyPhase(TSQLite3Database &source,
               TSQLite3Database &dest,
               const CopyPhase &phase,
               RowProgress &progress,
               TableReport &table)
{
    findRowids(source, table);
    const bool rowids = table.rowids == RowidAccess::Read;
    const std::unique_ptr<TSQLite3Statement> select
        = source.Prepare(selectStatement(phase, rowids ? table.rowidName : QString()));
    const int columns = select->ColumnCount() - (rowids ? 1 : 0);
    QStringList sourceColumns;
    for (int column = 0; column < columns; ++column)
        sourceColumns << select->ColumnName(column);
    table.rowFacts.setColumns(phase.columns.mid(0, phase.keyColumns), sourceColumns);
    table.skippedRows.setColumns(phase.columns.mid(0, phase.keyColumns), sourceColumns);

    TSQLite3Transaction transaction(dest);
    {
        PhaseReader reader(*select, columns, rowids, phase, table);
        PhaseWriter(dest, phase, table, reader, progress).write();
    }
    addSkippedValues(source, phase, table, columns);
    transaction.Commit();
}
