#include "importers/DbImporterFrame.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"

#include "core/TextCodecs.h"

#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

const QString metaTableStatement
    = QStringLiteral("CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT)");
// Double quotes on purpose: SQLite reads a double-quoted word that names no column as a string,
// and version 6 expects exactly these bytes.
const QString metaRowStatement
    = QStringLiteral(R"(INSERT INTO Meta (Name, Value) VALUES("Version", "6.00"))");

// Each statement commits on its own; a failure leaves what went before in the file.
bool createDestination(TSQLite3Database &dest, const QString &destPath, const QStringList &schema)
{
    try {
        dest.Open(destPath);
        dest.Execute(metaTableStatement);
        dest.Execute(metaRowStatement);
        for (const QString &statement : schema)
            dest.Execute(statement);
        return true;
    } catch (const std::exception &) {
        // The engine's one deliberate catch: whatever failed here, the operator sees the one
        // creation error and the kind is not imported.
        dest.Close();
        return false;
    }
}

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

// True when the database cannot be read in place without writing to it: a journal left by a
// writer that did not finish would be rolled back into the file, and a write-ahead log would be
// checkpointed into it, with side files created and removed beside it.
bool needsRecovery(const QString &path)
{
    if (Platform::entryExists(path + QStringLiteral("-journal"))
        || Platform::entryExists(path + QStringLiteral("-wal")))
        return true;
    Platform::InputFile file(path);
    char header[20];
    qsizetype got = 0;
    while (got < qsizetype(sizeof header)) {
        const qsizetype more = file.read(header + got, qsizetype(sizeof header) - got);
        if (more == 0)
            break;
        got += more;
    }
    // Bytes 18 and 19 of the header are 2 for a database in write-ahead log mode.
    return got == qsizetype(sizeof header) && (header[18] == 2 || header[19] == 2);
}

// The version 5 database as the import reads it: in place and read-only when that writes nothing;
// otherwise a private copy, with its journal or log, beside the version 6 target, where SQLite
// recovers the committed state as the version 5 server would. The copy goes with the object.
class SourceDatabase
{
public:
    SourceDatabase(const QString &path, const QString &copyPath)
        : m_copy(copyPath)
    {
        removeCopy(); // a leftover of a killed run
        // SQLite finds the journal beside the file a link leads to.
        const QString file = QFileInfo(path).canonicalFilePath();
        if (file.isEmpty() || !needsRecovery(file)) {
            m_database.Open(path, TSQLite3Database::OpenMode::ReadOnly);
            return;
        }
        for (const char *suffix : {"", "-journal", "-wal"}) {
            if (*suffix == 0 || Platform::entryExists(file + QLatin1String(suffix)))
                Platform::copyFile(file + QLatin1String(suffix), m_copy + QLatin1String(suffix));
        }
        m_database.Open(m_copy, TSQLite3Database::OpenMode::ReadWriteExisting);
        m_isCopy = true;
    }
    ~SourceDatabase()
    {
        m_database.Close(); // no transaction is ever open here, so this does not raise
        removeCopy();
    }
    SourceDatabase(const SourceDatabase &) = delete;
    SourceDatabase &operator=(const SourceDatabase &) = delete;

    TSQLite3Database &database() { return m_database; }
    bool isPrivateCopy() const { return m_isCopy; }

private:
    void removeCopy() const
    {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            Platform::deleteFile(m_copy + QLatin1String(suffix));
    }

    QString m_copy;
    TSQLite3Database m_database;
    bool m_isCopy = false;
};

// A view or a virtual table in place of a source table could yield anything, or run for ever (a
// recursive view), so it is refused before any of its rows is read. A missing table is left to the
// select, which names it.
void checkSourceTables(TSQLite3Database &source,
                       const QString &sourcePath,
                       const QStringList &tables)
{
    const std::unique_ptr<TSQLite3Statement> query = source.Prepare(
        QStringLiteral("SELECT type, sql LIKE 'CREATE VIRTUAL%' FROM sqlite_master "
                       "WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE"));
    for (const QString &table : tables) {
        query->BindText(1, table);
        while (query->StepRow()) {
            const bool view = query->ColumnText(0) == QLatin1String("view");
            if (view || query->ColumnText(1) == QLatin1String("1"))
                throw ESQLite3Error(
                    QStringLiteral("The version 5 table %1 in %2 is a %3, not a table")
                        .arg(table, sourcePath,
                             view ? QStringLiteral("view") : QStringLiteral("virtual table")));
        }
        query->Reset();
    }
}

} // namespace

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

bool copyByPosition(RowCopy &row)
{
    const int columns = row.select.ColumnCount();
    for (int column = 0; column < columns; ++column)
        row.bindColumn(column + 1, column);
    return true;
}

bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages,
                   KindReport *report)
{
    KindReport unused;
    KindReport &kind = report ? *report : unused;
    kind.isDatabase = true;
    kind.fileName = importer.fileName;
    const QString sourcePath = sourceFolder + Platform::pathDelimiter + importer.fileName;
    const QString destPath = destFolder + Platform::pathDelimiter + importer.fileName;
    kind.sourcePath = sourcePath;
    if (!Platform::fileExists(sourcePath)) {
        kind.outcome = QStringLiteral("NOT found");
        messages.showError(QStringLiteral("Cannot find version 5 %1 database file:\r%2")
                               .arg(importer.contentName, sourcePath));
        return false;
    }
    kind.sourceSize = QFileInfo(sourcePath).size();
    const auto creationFailed = [&] {
        kind.reason = QStringLiteral("the version 6 file could not be created");
        messages.showError(QStringLiteral("Error creating database file:\r") + destPath);
        return false;
    };
    if (Platform::isFolderEntry(destPath))
        return creationFailed();
    // Any entry counts, a dangling link or a FIFO too: the answer allows replacing that entry.
    if (Platform::entryExists(destPath)
        && messages.askWarning(QStringLiteral("WARNING: %1 database file already exists in "
                                              "destination folder. Do you want to overwrite it?")
                                   .arg(importer.fileName))
               != MessageResult::Yes) {
        kind.reason = QStringLiteral("the operator declined to replace the version 6 file");
        return false;
    }
    Platform::refuseLinkToTarget(sourcePath, destPath);
    Platform::requireRegularFile(sourcePath);

    // The new database is built beside the target and takes its place only when complete; until
    // then the target stays as it was, whatever happens.
    Platform::ReplacementFile target(destPath);
    {
        const auto stop = [&messages] {
            return messages.stopRequested();
        };
        TSQLite3Database dest;
        if (!createDestination(dest, target.temporaryPath(), importer.schema))
            return creationFailed();
        dest.SetStopCheck(stop);
        // Big tables outgrow SQLite's default page cache of 2 MiB, and every insert then reads
        // index pages back from the system. A fixed 32 MiB keeps memory flat whatever the row
        // count.
        dest.Execute(QStringLiteral("PRAGMA cache_size = -32768"));
        SourceDatabase source(sourcePath, target.temporaryPath() + QStringLiteral("-source"));
        source.database().SetStopCheck(stop);
        kind.privateCopy = source.isPrivateCopy();
        checkSourceTables(source.database(), sourcePath, importer.sourceTables);
        kind.tables.reserve(importer.phases.size());
        for (const CopyPhase &phase : importer.phases) {
            kind.tables.emplace_back().name = phase.table;
            copyPhase(source.database(), dest, phase, importer.fileName, messages,
                      kind.tables.back());
        }
        dest.Close();
    }
    target.commit();
    return true;
}
