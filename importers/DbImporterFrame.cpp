#include "importers/DbImporterFrame.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"
#include "report/RunReport.h"

#include <QFileInfo>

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
        // A deliberate catch of the engine: whatever failed here, the operator sees the one
        // creation error and the kind is not imported.
        dest.Close();
        return false;
    }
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

bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages,
                   KindResult *result)
{
    KindResult unused;
    KindResult &kind = result ? *result : unused;
    kind.isDatabase = true;
    const QString sourcePath = sourceFolder + Platform::pathDelimiter + importer.fileName;
    const QString destPath = destFolder + Platform::pathDelimiter + importer.fileName;
    kind.sourcePath = sourcePath;
    if (!Platform::fileExists(sourcePath)) {
        kind.outcome = KindOutcome::NotFound;
        messages.showError(QStringLiteral("Cannot find version 5 %1 database file:\r%2")
                               .arg(importer.contentName, sourcePath));
        return false;
    }
    kind.sourceSize = QFileInfo(sourcePath).size();
    const auto creationFailed = [&] {
        kind.outcome = KindOutcome::CreationFailed;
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
        kind.outcome = KindOutcome::Declined;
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
    kind.outcome = KindOutcome::Imported;
    return true;
}
