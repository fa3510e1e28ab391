#include "importers/CopyPhase.h"

#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"
#include "report/RunReport.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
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
                read(select, row, phase, table, stop);
            } catch (...) {
                error = std::current_exception();
            }
            m_queue.finish(error);
        })
    {}

    // The next batch in the order read; false at the end. Raises what ended the reading.
    bool next(RowBatch &batch) { return m_queue.pop(batch); }

private:
    void read(TSQLite3Statement &select,
              RowCopy &row,
              const CopyPhase &phase,
              TableReport &table,
              std::stop_token stop)
    {
        RowBatch batch;
        // Each batch starts with room for as many bytes as the largest before it took (up to the
        // size at which it goes), and for its rows' values, so that filling it does not move what
        // it holds again and again.
        size_t room = 0;
        const auto startBatch = [&batch, &phase, &room](size_t bytes) {
            room = std::min(std::max(room, bytes), batchBytes);
            batch = RowBatch();
            batch.bytes.reserve(room);
            batch.values.reserve(batchRows * size_t(phase.columns.size()));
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

// Writes the batches into the destination. Rows go in groups, one multi-row INSERT OR IGNORE a
// group, which spares SQLite a statement start, a seek to the table's end and a halt per row, and
// needs no statement journal. A group that stored fewer rows than it had (a key taken twice) is
// taken back and its rows inserted one by one, so that the insert itself says which rows it
// stored: the outcome is that of one INSERT per row, a refused row skipped.
class PhaseWriter
{
public:
    PhaseWriter(TSQLite3Database &dest, const CopyPhase &phase, TableReport &table)
        : m_dest(dest)
        , m_phase(phase)
        , m_table(table)
        , m_params(int(phase.columns.size()))
        , m_single(dest.Prepare(insertInto(QStringLiteral("INSERT INTO"), 1)))
    {
        // SQLite takes at most 999 parameters a statement in any version.
        m_groupRows = std::min(64, 999 / std::max(1, m_params));
        if (m_groupRows > 1)
            m_group
                = dest.Prepare(insertInto(QStringLiteral("INSERT OR IGNORE INTO"), m_groupRows));
    }

    // "INSERT INTO "T" ("A", "B") VALUES (?,?)", with as many tuples as rows.
    QString insertInto(const QString &verb, int rows) const
    {
        QStringList columns;
        for (const QString &column : m_phase.columns)
            columns << quotedName(column);
        const QString tuple = u'(' + QStringList(m_params, QStringLiteral("?")).join(u',') + u')';
        return QStringLiteral("%1 %2 (%3) VALUES ")
                   .arg(verb, quotedName(m_phase.table), columns.join(QStringLiteral(", ")))
               + QStringList(rows, tuple).join(u',');
    }

    void write(const RowBatch &batch)
    {
        const size_t rows = batch.places.size();
        size_t row = 0;
        for (; m_group && row + size_t(m_groupRows) <= rows; row += size_t(m_groupRows))
            writeGroup(batch, row);
        for (; row < rows; ++row)
            writeRow(batch, row);
    }

private:
    void bind(TSQLite3Statement &insert, int firstParam, const RowBatch &batch, size_t row)
    {
        const size_t first = row * size_t(m_params);
        for (int param = 0; param < m_params; ++param) {
            const auto [at, length] = batch.values[first + size_t(param)];
            if (length == RowBatch::unbound)
                insert.BindNull(firstParam + param + 1);
            else
                insert.BindStaticUtf8(firstParam + param + 1,
                                      QByteArrayView(batch.bytes.data() + at, length));
        }
    }

    void writeGroup(const RowBatch &batch, size_t firstRow)
    {
        for (int i = 0; i < m_groupRows; ++i)
            bind(*m_group, i * m_params, batch, firstRow + size_t(i));
        const qint64 lastBefore = m_last.rowid;
        m_group->StepInsert(); // refused rows are ignored, other failures raise
        if (m_dest.Changes() == m_groupRows) {
            // SQLite gives each new row the rowid after the table's largest, in the order given.
            stored(m_dest.LastInsertRowID() - m_groupRows + 1, batch, firstRow, m_groupRows);
            return;
        }
        // Every row the group stored has a rowid above the largest before it.
        if (!m_undo)
            m_undo = m_dest.Prepare(
                QStringLiteral("DELETE FROM %1 WHERE rowid > ?1").arg(quotedName(m_phase.table)));
        m_undo->BindInt64(1, lastBefore);
        m_undo->StepInsert();
        for (size_t row = firstRow; row < firstRow + size_t(m_groupRows); ++row)
            writeRow(batch, row);
    }

    void writeRow(const RowBatch &batch, size_t row)
    {
        bind(*m_single, 0, batch, row);
        if (m_single->StepInsert())
            stored(m_dest.LastInsertRowID(), batch, row, 1);
        else
            skip(batch, row);
    }

    // Notes where rows are stored: count rows of the batch from firstRow, under the rowids from
    // firstRowid on.
    void stored(qint64 firstRowid, const RowBatch &batch, size_t firstRow, int count)
    {
        m_table.written += count;
        const qint64 *places = &batch.places[firstRow];
        const qint64 *rowids = &batch.rowids[firstRow];
        // Places only grow; version 5 rowids need not (an index can give the order).
        bool oneRun = places[count - 1] - places[0] == count - 1;
        for (int i = 1; oneRun && i < count; ++i)
            oneRun = rowids[i] == rowids[0] + i;
        if (oneRun) {
            addRun({firstRowid, places[0], rowids[0]}, count);
            return;
        }
        for (int i = 0; i < count; ++i)
            addRun({firstRowid + i, places[i], rowids[i]}, 1);
    }
    // count rows from first on, each one after the one before by all three numbers.
    void addRun(const Run &first, int count)
    {
        if (m_runs.empty() || first.rowid != m_last.rowid + 1 || first.place != m_last.place + 1
            || first.sourceRowid != m_last.sourceRowid + 1)
            m_runs.push_back(first);
        m_last = {first.rowid + count - 1, first.place + count - 1, first.sourceRowid + count - 1};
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
        for (int i = 0; i < m_phase.keyColumns; ++i) {
            const auto [at, length] = batch.values[row * size_t(m_params) + size_t(i)];
            if (length != RowBatch::unbound)
                key[i] = QByteArrayView(batch.bytes.data() + at, length);
        }
        ++m_table.skipped;
        const qint64 holder = holderOf(batch, row);
        const Run holderRead = holder ? readAt(holder) : Run();
        m_table.skippedRows.append({RowFact::Kind::Skipped, batch.places[row], batch.rowids[row],
                                    holderRead.place, holderRead.sourceRowid},
                                   key);
    }

    // The rowid of the row that holds the key of a batch row, or 0. The key goes to the look-up
    // as the bytes it was to be stored as.
    qint64 holderOf(const RowBatch &batch, size_t row)
    {
        if (!m_lookup) {
            QStringList conditions;
            for (int i = 0; i < m_phase.keyColumns; ++i)
                conditions << quotedName(m_phase.columns[i]) + QStringLiteral(" = ?%1").arg(i + 1);
            m_lookup = m_dest.Prepare(QStringLiteral("SELECT rowid FROM ")
                                      + quotedName(m_phase.table) + QStringLiteral(" WHERE ")
                                      + conditions.join(QStringLiteral(" AND ")));
        }
        for (int i = 0; i < m_phase.keyColumns; ++i) {
            const auto [at, length] = batch.values[row * size_t(m_params) + size_t(i)];
            if (length == RowBatch::unbound)
                m_lookup->BindNull(i + 1);
            else
                m_lookup->BindStaticUtf8(i + 1, QByteArrayView(batch.bytes.data() + at, length));
        }
        const qint64 rowid = m_lookup->StepRow() ? m_lookup->ColumnText(0).toLongLong() : 0;
        m_lookup->Reset();
        return rowid;
    }

    TSQLite3Database &m_dest;
    const CopyPhase &m_phase;
    TableReport &m_table;
    const int m_params;
    const std::unique_ptr<TSQLite3Statement> m_single;
    int m_groupRows = 1;
    std::unique_ptr<TSQLite3Statement> m_group;
    std::unique_ptr<TSQLite3Statement> m_lookup; // prepared at the first refused row
    std::unique_ptr<TSQLite3Statement> m_undo;   // prepared at the first group with a refusal
    // Where runs of rows start that were read one after the other (by place and by version 5
    // rowid) and stored under consecutive rowids: one entry a run.
    std::vector<Run> m_runs;
    Run m_last; // the last row stored
};

} // namespace

QString quotedName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString selectStatement(const CopyPhase &phase, const QString &extraColumn)
{
    QStringList columns = phase.sourceColumns;
    if (!extraColumn.isEmpty())
        columns << extraColumn;
    return QStringLiteral("SELECT %1 FROM %2")
        .arg(columns.join(QStringLiteral(", ")), phase.sourceTable);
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

qint64 countRows(TSQLite3Database &source, const QStringList &tables)
{
    const std::unique_ptr<TSQLite3Statement> exists
        = source.Prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                        "AND name = ?1 COLLATE NOCASE"));
    qint64 total = 0;
    for (const QString &table : tables) {
        exists->BindText(1, table);
        const bool found = exists->StepYieldsRow() && exists->ColumnText(0) != QLatin1String("0");
        exists->Reset();
        if (!found)
            return -1;
        const std::unique_ptr<TSQLite3Statement> count
            = source.Prepare(QStringLiteral("SELECT count(*) FROM ") + quotedName(table));
        if (!count->StepYieldsRow())
            return -1;
        total += count->ColumnText(0).toLongLong();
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
        PhaseWriter writer(dest, phase, table);
        PhaseReader reader(*select, columns, rowids, phase, table);
        RowBatch batch;
        qint64 read = 0;
        const auto show = [&progress](qint64 rows) {
            progress.messages.showProgress(progress.done + rows, progress.total,
                                           ProgressUnit::Rows);
        };
        show(0);
        while (reader.next(batch)) {
            writer.write(batch);
            if ((read + batch.rowsRead) / 4096 != read / 4096)
                show(read + batch.rowsRead);
            read += batch.rowsRead;
        }
        progress.done += read;
    }
    addSkippedValues(source, phase, table, columns);
    transaction.Commit();
}
