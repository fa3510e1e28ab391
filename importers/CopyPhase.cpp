#include "importers/CopyPhase.h"

#include "core/Errors.h"
#include "core/TextCodecs.h"
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"
#include "importers/DbImporterFrame.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

QString quotedName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The place among the rows read of the row the destination stored as its rowid-th: rows are stored
// in the order read, and the rows not stored (notWritten, ascending) are counted back in.
qint64 readPlaceOfWritten(qint64 rowid, const std::vector<qint64> &notWritten)
{
    qint64 place = rowid;
    for (const qint64 missing : notWritten) {
        if (missing > place)
            break;
        ++place;
    }
    return place;
}

// Batches on their way from the reading thread to the writing one. A few at a time: memory stays
// flat however many rows the table has.
class BatchQueue
{
public:
    // False once the writer has given up: the reader stops.
    bool push(RowBatch &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_batches.size() < maxBatches || m_closed; });
        if (m_closed)
            return false;
        m_batches.push_back(std::move(batch));
        m_notEmpty.notify_one();
        return true;
    }
    // False at the end of the rows, when the reader has finished (or failed: see error()).
    bool pop(RowBatch &batch)
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return !m_batches.empty() || m_finished; });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_notFull.notify_one();
        return true;
    }
    void finish(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_error = std::move(error);
        m_notEmpty.notify_one();
    }
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notFull.notify_one();
    }
    std::exception_ptr error()
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    static constexpr size_t maxBatches = 8;

    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<RowBatch> m_batches;
    bool m_finished = false;
    bool m_closed = false;
    std::exception_ptr m_error;
};

// Reads the select and runs the rule on every row, on a thread of its own, while the caller's
// thread writes: checking and converting text runs beside SQLite's B-tree work. Both threads keep
// to their own connection and to their own fields of the table's report.
class PhaseReader
{
public:
    PhaseReader(TSQLite3Statement &select,
                const CopyPhase &phase,
                TableReport &table,
                int params,
                UserMessages &messages)
        : m_thread([this, &select, &phase, &table, params, &messages] {
            std::exception_ptr error;
            try {
                read(select, phase, table, params, messages);
            } catch (...) {
                error = std::current_exception();
            }
            m_queue.finish(error);
        })
    {}
    ~PhaseReader()
    {
        m_queue.close();
        m_thread.join();
    }
    PhaseReader(const PhaseReader &) = delete;
    PhaseReader &operator=(const PhaseReader &) = delete;

    // The next batch in the order read; false at the end, which raises what ended the reading.
    bool next(RowBatch &batch)
    {
        if (m_queue.pop(batch))
            return true;
        if (const std::exception_ptr error = m_queue.error())
            std::rethrow_exception(error);
        return false;
    }

private:
    static constexpr size_t batchRows = 256;

    void read(TSQLite3Statement &select,
              const CopyPhase &phase,
              TableReport &table,
              int params,
              UserMessages &messages)
    {
        RowCopy row(select, phase, table, params);
        RowBatch batch;
        for (qint64 place = 1; select.StepRow(); ++place) {
            ++table.read;
            row.startRow(batch);
            if (phase.rule(row)) {
                batch.places.push_back(place);
            } else {
                row.dropRow();
                ++table.leftOut;
                batch.leftOut.push_back(place);
            }
            if (batch.places.size() == batchRows || batch.leftOut.size() == 16 * batchRows) {
                if (!m_queue.push(std::move(batch)))
                    return;
                batch = RowBatch();
            }
            if (place % 4096 == 0 && messages.stopRequested())
                throw EStopped();
        }
        m_queue.push(std::move(batch));
    }

    BatchQueue m_queue;
    std::thread m_thread; // last: it starts once the queue is there
};

// Writes the batches into the destination. Rows go in groups, one multi-row INSERT OR IGNORE a
// group, which spares SQLite a statement start, a seek to the table's end and a halt per row, and
// needs no statement journal. A group that stored fewer rows than it had (rare: a key taken twice)
// is sorted out afterwards by looking each row's key up: rows are stored in the order given, under
// the rowids that follow the table's last one, so a row was stored exactly when its key is found
// under the next of those rowids. The outcome is that of one INSERT per row, a refused row skipped.
class PhaseWriter
{
public:
    PhaseWriter(TSQLite3Database &dest, const CopyPhase &phase, TableReport &table)
        : m_dest(dest)
        , m_phase(phase)
        , m_table(table)
        , m_single(dest.Prepare(phase.insert))
        , m_params(m_single->ParameterCount())
    {
        // Keys are needed to sort a group out; and SQLite takes at most 999 parameters in any
        // version.
        m_groupRows = phase.keyNames.isEmpty() || m_params == 0 ? 1 : std::min(64, 999 / m_params);
        if (m_groupRows > 1) {
            const qsizetype values = phase.insert.indexOf(QLatin1String(" VALUES "));
            QString sql = phase.insert.left(values);
            sql.replace(QLatin1String("INSERT INTO "), QLatin1String("INSERT OR IGNORE INTO "));
            const QString tuple = phase.insert.mid(values + 8);
            sql += QStringLiteral(" VALUES ") + QStringList(m_groupRows, tuple).join(u',');
            m_group = dest.Prepare(sql);
        }
    }

    int params() const { return m_params; }

    void write(const RowBatch &batch)
    {
        m_notWritten.insert(m_notWritten.end(), batch.leftOut.begin(), batch.leftOut.end());
        const size_t rows = batch.places.size();
        size_t row = 0;
        if (m_group) {
            for (; row + size_t(m_groupRows) <= rows; row += size_t(m_groupRows))
                writeGroup(batch, row);
        }
        for (; row < rows; ++row) {
            bind(*m_single, 0, batch, row);
            if (m_single->StepInsert())
                ++m_table.written;
            else
                skip(batch, row, lookUp(batch, row));
        }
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
        m_group->StepInsert(); // refused rows are ignored, other failures raise
        if (m_dest.Changes() == m_groupRows) {
            m_table.written += m_groupRows;
            return;
        }
        for (size_t row = firstRow; row < firstRow + size_t(m_groupRows); ++row) {
            const qint64 rowid = lookUp(batch, row);
            if (rowid == m_table.written + 1)
                ++m_table.written;
            else
                skip(batch, row, rowid);
        }
    }

    // The key values of a batch row, as the destination got them: its first parameters.
    QStringList keyValues(const RowBatch &batch, size_t row) const
    {
        QStringList values;
        for (qsizetype i = 0; i < m_phase.keyNames.size(); ++i) {
            const auto [at, length] = batch.values[row * size_t(m_params) + size_t(i)];
            values << (length == RowBatch::unbound
                           ? QString()
                           : QString::fromUtf8(batch.bytes.data() + at, qsizetype(length)));
        }
        return values;
    }

    // The rowid under which the destination holds the row's key, or 0.
    qint64 lookUp(const RowBatch &batch, size_t row)
    {
        if (m_phase.keyNames.isEmpty())
            return 0;
        if (!m_lookup) {
            QStringList conditions;
            for (qsizetype i = 0; i < m_phase.keyNames.size(); ++i)
                conditions << quotedName(m_phase.keyNames[i]) + QStringLiteral(" = ?%1").arg(i + 1);
            m_lookup = m_dest.Prepare(QStringLiteral("SELECT rowid FROM ")
                                      + quotedName(m_phase.table) + QStringLiteral(" WHERE ")
                                      + conditions.join(QStringLiteral(" AND ")));
        }
        const QStringList values = keyValues(batch, row);
        for (qsizetype i = 0; i < values.size(); ++i)
            m_lookup->BindText(int(i) + 1, values[i]);
        const qint64 rowid = m_lookup->StepRow() ? m_lookup->ColumnText(0).toLongLong() : 0;
        m_lookup->Reset();
        return rowid;
    }

    // A row the destination refused: its key, and the earlier row that holds that key (the one
    // stored under takenBy), or none when another constraint refused it.
    void skip(const RowBatch &batch, size_t row, qint64 takenBy)
    {
        const qint64 place = batch.places[row];
        const QStringList values = keyValues(batch, row);
        RowKey key;
        for (qsizetype i = 0; i < values.size(); ++i)
            key << m_phase.keyNames[i] + u'=' + values[i];
        ++m_table.skipped;
        m_table.skippedRows.push_back(
            {key, place, takenBy > 0 ? readPlaceOfWritten(takenBy, m_notWritten) : 0});
        m_notWritten.insert(std::upper_bound(m_notWritten.begin(), m_notWritten.end(), place),
                            place);
    }

    TSQLite3Database &m_dest;
    const CopyPhase &m_phase;
    TableReport &m_table;
    const std::unique_ptr<TSQLite3Statement> m_single;
    const int m_params;
    int m_groupRows = 1;
    std::unique_ptr<TSQLite3Statement> m_group;
    std::unique_ptr<TSQLite3Statement> m_lookup; // prepared at the first refused row
    std::vector<qint64> m_notWritten; // places of the rows left out or skipped, ascending
};

} // namespace

void copyPhase(TSQLite3Database &source,
               TSQLite3Database &dest,
               const CopyPhase &phase,
               const QString &fileName,
               UserMessages &messages,
               TableReport &table)
{
    const std::unique_ptr<TSQLite3Statement> select = source.Prepare(phase.select);
    TSQLite3Transaction transaction(dest);
    {
        PhaseWriter writer(dest, phase, table);
        PhaseReader reader(*select, phase, table, writer.params(), messages);
        RowBatch batch;
        qint64 done = 0;
        while (reader.next(batch)) {
            writer.write(batch);
            const qint64 read = done + qint64(batch.places.size() + batch.leftOut.size());
            if (read / 4096 != done / 4096) {
                if (messages.stopRequested())
                    throw EStopped();
                messages.showProgress(fileName, read, "rows");
            }
            done = read;
        }
    }
    transaction.Commit();
}

void RowCopy::noteChange(unsigned change, int column)
{
    if (m_report.sourceColumns.isEmpty()) {
        for (int i = 0; i < select.ColumnCount(); ++i)
            m_report.sourceColumns << select.ColumnName(i);
        m_report.keyNames = m_phase.keyNames;
        m_report.keyColumns = int(m_phase.keyNames.size());
    }
    // The key once, as bytes, however many of the row's values changed.
    const auto keyAt = quint32(m_report.changedKeys.size());
    for (int i = 0; i < m_report.keyColumns; ++i) {
        QByteArray renamed;
        QByteArrayView value;
        if (i == 0 && !m_renamedKey.isNull()) {
            renamed = m_renamedKey.toUtf8();
            value = renamed;
        } else {
            value = select.ColumnUtf8(i);
        }
        for (auto length = quint64(value.size());; length >>= 7) {
            m_report.changedKeys.append(char(length < 0x80 ? length : (length & 0x7F) | 0x80));
            if (length < 0x80)
                break;
        }
        m_report.changedKeys.append(value);
    }
    if (change & TextFromBlob)
        m_report.changedValues.push_back({keyAt, quint16(column), ChangedValue::BlobReadAsText});
    if (change & TextReplaced)
        m_report.changedValues.push_back({keyAt, quint16(column), ChangedValue::TextReplaced});
}

void RowCopy::startRow(RowBatch &batch)
{
    m_batch = &batch;
    m_renamedKey.clear();
    batch.values.resize(batch.values.size() + size_t(m_params), {0, RowBatch::unbound});
}

void RowCopy::dropRow()
{
    m_batch->values.resize(m_batch->values.size() - size_t(m_params));
}

void RowCopy::bindUtf8(int param, QByteArrayView utf8)
{
    if (param < 1 || param > m_params)
        throw ESQLite3Error(QStringLiteral("SQLite3 error: column index out of range"));
    const auto at = quint32(m_batch->bytes.size());
    m_batch->bytes.append(utf8.data(), size_t(utf8.size()));
    m_batch->values[m_batch->values.size() - size_t(m_params) + size_t(param - 1)]
        = {at, quint32(utf8.size())};
}

void RowCopy::bindText(int param, const QString &text)
{
    bindUtf8(param, Utf8::encode(text));
}

void RowCopy::bindColumn(int param, int column)
{
    QByteArrayView text;
    QByteArray mended;
    if (const TextChange change = select.ColumnStoredText(column, text, mended))
        noteChange(change, column);
    bindUtf8(param, text);
}

QString RowCopy::columnText(int column)
{
    TextChange change = TextUnchanged;
    QString text = select.ColumnText(column, change);
    if (change)
        noteChange(change, column);
    return text;
}

bool RowCopy::leaveOut(const QString &name)
{
    m_report.leftOutNames << name;
    return false;
}

void RowCopy::rename(const QString &from, const QString &to)
{
    m_report.renames.push_back({from, to});
    m_renamedKey = to;
}
