#include "importers/DbImporterFrame.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"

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

void copyPhase(TSQLite3Database &source,
               TSQLite3Database &dest,
               const CopyPhase &phase,
               const QString &fileName,
               UserMessages &messages)
{
    const std::unique_ptr<TSQLite3Statement> select = source.Prepare(phase.select);
    const std::unique_ptr<TSQLite3Statement> insert = dest.Prepare(phase.insert);
    TSQLite3Transaction transaction(dest);
    for (qint64 rows = 1; select->StepRow(); ++rows) {
        if (phase.rule(*select, *insert))
            insert->StepInsert(); // a row the destination refuses (a repeated key) is skipped
        if (rows % 4096 == 0)
            messages.showProgress(fileName, rows, "rows");
    }
    transaction.Commit();
}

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

bool copyByPosition(const TSQLite3Statement &select, TSQLite3Statement &insert)
{
    const int columns = select.ColumnCount();
    for (int column = 0; column < columns; ++column)
        insert.BindColumnText(column + 1, select, column);
    return true;
}

bool runDbImporter(const DbImporter &importer,
                   const QString &sourceFolder,
                   const QString &destFolder,
                   UserMessages &messages)
{
    const QString sourcePath = sourceFolder + Platform::pathDelimiter + importer.fileName;
    const QString destPath = destFolder + Platform::pathDelimiter + importer.fileName;
    if (!Platform::fileExists(sourcePath)) {
        messages.showError(QStringLiteral("Cannot find version 5 %1 database file:\r%2")
                               .arg(importer.contentName, sourcePath));
        return false;
    }
    if (Platform::fileExists(destPath)) {
        if (messages.askWarning(QStringLiteral("WARNING: %1 database file already exists in "
                                               "destination folder. Do you want to overwrite it?")
                                    .arg(importer.fileName))
            != MessageResult::Yes)
            return false;
        Platform::deleteFile(destPath);
    }

    TSQLite3Database dest;
    if (!createDestination(dest, destPath, importer.schema)) {
        messages.showError(QStringLiteral("Error creating database file:\r") + destPath);
        return false;
    }
    // Big tables outgrow SQLite's default page cache of 2 MiB, and every insert then reads index
    // pages back from the system. A fixed 32 MiB keeps memory flat whatever the row count.
    dest.Execute(QStringLiteral("PRAGMA cache_size = -32768"));
    TSQLite3Database source;
    // Never create: a source that vanished since the check must not reappear empty.
    source.Open(sourcePath, TSQLite3Database::OpenMode::ReadWriteExisting);
    checkSourceTables(source, sourcePath, importer.sourceTables);
    for (const CopyPhase &phase : importer.phases)
        copyPhase(source, dest, phase, importer.fileName, messages);
    return true;
}
