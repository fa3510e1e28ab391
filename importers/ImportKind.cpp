#include "importers/ImportKind.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "db/ExclusiveDatabase.h"
#include "importers/DbImporterFrame.h"
#include "importers/SettingsFileImporter.h"

#include <QFileInfo>

#include <optional>

namespace {

// The steps before a kind's own work, the same for both plans; a database tells a missing source
// and a folder in the way in boxes of its own, and is refused while another program holds it.
// Empty when the kind goes on.
std::optional<KindOutcome>
takeTarget(const KindSpec &kind, const DbPlan *database, ImportContext &context, KindTarget &target)
{
    const QString fileName = QLatin1String(kind.fileName);
    target.fileName = fileName;
    // A database's messages name its paths as the folder, a delimiter and the name, whatever the
    // folder ends in.
    const auto path = [&](const QString &folder) {
        return database ? folder + Platform::pathDelimiter + fileName
                        : Platform::joinPath(folder, fileName);
    };
    target.sourcePath = path(context.v5Folder);
    target.destPath = path(context.v6Folder);
    context.result.sourcePath = target.sourcePath;
    if (!Platform::fileExists(target.sourcePath)) {
        if (database)
            context.messages.showError(QStringLiteral("Cannot find version 5 %1 database file:\r%2")
                                           .arg(database->contentName, target.sourcePath));
        return KindOutcome::NotFound;
    }
    if (database) // a settings file's size is that of the file it opens
        context.result.sourceSize = QFileInfo(target.sourcePath).size();
    if (Platform::isFolderEntry(target.destPath)) {
        if (!database)
            throw Platform::folderInTheWay(target.destPath);
        return databaseNotCreated(target.destPath,
                                  Platform::folderInTheWay(target.destPath).message(), context);
    }
    // A symbolic link at the target is kept: the file it leads to is the one replaced.
    target.destFile = Platform::fileBehindName(target.destPath, context.v5Folder);
    // A database another program holds is refused before the operator is asked to replace it.
    if (database) {
        try {
            ExclusiveDatabase::refuseIfHeld(target.destFile, target.sourcePath);
        } catch (const EReplaceError &error) {
            return databaseNotCreated(target.destPath, error.message(), context);
        }
    }
    // Any entry counts, a dangling link or a FIFO too: the answer allows replacing that entry.
    const QString overwrite
        = QStringLiteral("WARNING: %1 %2 already exists in destination "
                         "folder. Do you want to overwrite it?")
              .arg(fileName, database ? QStringLiteral("database file") : QStringLiteral("file"));
    if (Platform::entryExists(target.destPath)
        && !noteAnswer(context.result.questions, overwrite, context.messages.askWarning(overwrite)))
        return KindOutcome::Declined;
    Platform::refuseLinkToTarget(target.sourcePath, target.destPath);
    if (database)
        Platform::requireRegularFile(target.sourcePath);
    return std::nullopt;
}

} // namespace

KindOutcome importKind(const KindSpec &kind, ImportContext &context)
{
    if (const auto *build = std::get_if<DbPlan (*)()>(&kind.plan)) {
        const DbPlan plan = (*build)();
        context.result.isDatabase = true;
        KindTarget target;
        if (const std::optional<KindOutcome> ended = takeTarget(kind, &plan, context, target))
            return *ended;
        return runDbImporter(plan, kind, target, context);
    }
    KindTarget target;
    if (const std::optional<KindOutcome> ended = takeTarget(kind, nullptr, context, target))
        return *ended;
    return convertSettingsFile(std::get<SettingsFilePlan>(kind.plan), target, context);
}
