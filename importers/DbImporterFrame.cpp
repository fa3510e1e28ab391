#include "importers/DbImporterFrame.h"

#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "db/ExclusiveDatabase.h"
#include "db/SQLite3Wrap.h"
#include "importers/SourceDatabase.h"

#include <optional>

namespace {

const QString metaTableStatement
    = QStringLiteral("CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT)");
// Double quotes on purpose: SQLite reads a double-quoted word that names no column as a string,
// and version 6 expects exactly these bytes.
const QString metaRowStatement
    = QStringLiteral(R"(INSERT INTO Meta (Name, Value) VALUES("Version", "6.00"))");

// The new database, in the temporary beside its target, with the Meta table and the schema; each
// statement commits on its own. Raises what failed.
void createDestination(TSQLite3Database &dest,
                       Platform::ReplacementFile &target,
                       const QStringList &schema)
{
    target.createEmpty(); // owner only, and nothing else at the name
    dest.Open(target.temporaryPath(), TSQLite3Database::OpenMode::ReadWriteExisting);
    // Pages of 16 KiB, which the file keeps, set before its first table: the copy builds the
    // tables with a quarter of the page splits and overflow pages of SQLite's 4 KiB (some fifth
    // faster), while the server's later small writes still move small pages.
    dest.Execute(QStringLiteral("PRAGMA page_size = 16384"));
    // The temporary is private until the rename, and a temporary that did not get there is
    // removed whole (by this run, or by the next one if this one is killed): whole-or-nothing
    // comes from the rename, so the file needs no journal of its own and no sync per transaction.
    // The one sync that counts, of the complete file, comes just before the rename. Neither
    // setting is stored in the file.
    dest.Execute(QStringLiteral("PRAGMA journal_mode = OFF"));
    dest.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    dest.Execute(metaTableStatement);
    dest.Execute(metaRowStatement);
    for (const QString &statement : schema)
        dest.Execute(statement);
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

// How the operator imports the other kinds without this one, in the window and on the command line.
QString leaveOutText(const KindSpec &kind)
{
    return QStringLiteral("untick \"%1\" (on the command line: leave %2 out of --only)")
        .arg(QString::fromLatin1(kind.checkBox.caption)
                 .replace(QStringLiteral("&&"), QStringLiteral("&")),
             QLatin1String(kind.name));
}

} // namespace

KindOutcome
databaseNotCreated(const QString &destPath, const QString &cause, ImportContext &context)
{
    context.result.cause = cause;
    context.result.discard();
    context.messages.showError(QStringLiteral("Error creating database file:\r") + destPath
                               + (cause.isEmpty() ? QString() : u'\r' + cause));
    return KindOutcome::CreationFailed;
}

KindOutcome runDbImporter(const DbPlan &plan,
                          const KindSpec &kind,
                          const KindTarget &target,
                          ImportContext &context)
{
    KindResult &result = context.result;
    UserMessages &messages = context.messages;

    // The new database is built beside the target and takes its place only when complete; until
    // then the target stays as it was, whatever happens. The old one is kept out of use meanwhile
    // (a dry run builds in its own folder, and only looks at the target and the old file).
    std::optional<Platform::ReplacementFile> replacement;
    std::optional<ExclusiveDatabase> oldDatabase;
    const auto stop = [&messages] {
        return messages.stopRequested();
    };
    {
        TSQLite3Database dest;
        try {
            replacement.emplace(target.destFile, context.dryRunFolder);
            oldDatabase.emplace(target.destFile, target.sourcePath,
                                context.dryRunFolder.isEmpty()
                                    ? ExclusiveDatabase::Access::TakeOver
                                    : ExclusiveDatabase::Access::LookOnly);
            createDestination(dest, *replacement, plan.schema);
        } catch (const std::exception &error) {
            // A deliberate catch of the engine: whatever failed here, the operator sees the one
            // creation error and the kind is not imported.
            dest.Close();
            return databaseNotCreated(target.destPath, QString::fromUtf8(error.what()), context);
        }
        dest.SetStopCheck(stop);
        // Big tables outgrow SQLite's default page cache of 2 MiB, and every insert then reads
        // index pages back from the system. A fixed 32 MiB keeps memory flat whatever the row
        // count.
        dest.Execute(QStringLiteral("PRAGMA cache_size = -32768"));
        const QString copyPath = Platform::privateCopyPathFor(
            context.dryRunFolder.isEmpty()
                ? target.destPath
                : Platform::joinPath(context.dryRunFolder, target.fileName));
        SourceDatabase source(target.sourcePath, copyPath, stop, leaveOutText(kind));
        source.database().SetStopCheck(stop);
        result.privateCopy = source.isPrivateCopy();
        QStringList sourceTables;
        for (const CopyPhase &phase : plan.phases)
            sourceTables << phase.sourceTable;
        checkSourceTables(source.database(), target.sourcePath, sourceTables);
        RowProgress progress{messages, estimateRows(source.database(), sourceTables)};
        result.tables.reserve(plan.phases.size());
        for (const CopyPhase &phase : plan.phases) {
            TableReport &table = result.tables.emplace_back();
            table.name = phase.table;
            table.words = phase.words;
            table.sourceTable = phase.sourceTable;
            copyPhase(source.database(), dest, phase, progress, table);
        }
        dest.Close();
    }
    try {
        if (!Platform::openFilesCanBeReplaced)
            oldDatabase->releaseForReplacement();
        replacement->commit();
    } catch (const EReplaceError &error) {
        return databaseNotCreated(target.destPath, error.message(), context);
    }
    result.ownership = replacement->ownershipNote();
    return KindOutcome::Imported;
}
