#include "importrun/ImportRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "importers/Accounts.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SettingsFileImporter.h"
#include "importers/SystemSettings.h"
#include "importrun/RunSummary.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr std::array kinds{
    ImportKindInfo{ImportKind::System, "system", "System.db", &ImportSystemSettings,
                   "System settings imported", "System settings NOT imported"},
    ImportKindInfo{ImportKind::Language, "language", "Language.db", &ImportLanguageSettings,
                   "Language settings imported", "Language settings NOT imported"},
    ImportKindInfo{ImportKind::Accounts, "accounts", "Accounts.db", &ImportAccounts,
                   "Accounts imported", "Accounts NOT imported"},
    ImportKindInfo{ImportKind::PlayerNotes, "notes", "PlayerNotes.db", &ImportPlayerNotes,
                   "Player Notes imported", "Player Notes NOT imported"},
    ImportKindInfo{ImportKind::RingGames, "ring", "RingGames.xml", &ImportRingGames,
                   "Ring game settings imported", "Ring game settings NOT found/imported"},
    ImportKindInfo{ImportKind::Tournaments, "tournaments", "Tournaments.xml", &ImportTournaments,
                   "Tournament settings imported", "Tournament settings NOT found/imported"},
    ImportKindInfo{ImportKind::BuddyLists, "buddy", "BuddyLists.xml", &ImportBuddyLists,
                   "Buddy list settings imported", "Buddy list settings NOT found/imported"},
    ImportKindInfo{ImportKind::Blacklist, "blacklist", "Blacklist.xml", &ImportBlacklist,
                   "Blacklist settings imported", "Blacklist settings NOT found/imported"},
};

// Lists in the report on screen are shortened to this many entries; the file keeps them whole.
constexpr int onScreenListLimit = 20;

bool checkFolders(const QString &v5Folder,
                  const QString &v6Folder,
                  bool dryRun,
                  UserMessages &messages)
{
    const auto sameFolderError = [&messages] {
        messages.showError(QStringLiteral(
            "Version 6 data folder cannot be the same as the version 5 data folder."));
        return false;
    };
    if (sameFolderText(v5Folder, v6Folder))
        return sameFolderError();
    if (!Platform::folderExists(v5Folder)) {
        messages.showError(QStringLiteral("Version 5 data folder does not exist:\r") + v5Folder);
        return false;
    }
    // One folder written two ways (a link, say) would have every importer replace the version 5
    // file it is reading from.
    if (Platform::sameExistingFolder(v5Folder, v6Folder))
        return sameFolderError();
    if (Platform::folderExists(v6Folder) || dryRun) // a dry run creates nothing
        return true;
    if (messages.askConfirmation(QStringLiteral("Version 6 data folder does not exist:\r")
                                 + v6Folder
                                 + QStringLiteral("\r\rWould you like to create it now?"))
        != MessageResult::Yes)
        return false;
    QString reason;
    if (!Platform::createFolderPath(v6Folder, &reason)) {
        messages.showError(QStringLiteral("Error creating folder path:\r") + v6Folder
                           + (reason.isEmpty() ? QString() : u'\r' + reason + u'.'));
        return false;
    }
    return true;
}

// The two folders of a run, as the importers get them.
struct RunFolders
{
    QString v5;
    QString v6;
    QString dest; // where the files are built: the version 6 folder, or a temporary one
};

// Steps 1 to 6 of a run: the folder texts trimmed and checked, a missing version 6 folder offered
// (and created). False when the run ends here; the operator has been told why.
bool takeFolders(const ImportRequest &request,
                 UserMessages &messages,
                 ImportReport &report,
                 RunFolders &folders)
{
    folders.v5 = trimFolderText(request.v5FolderText);
    folders.v6 = trimFolderText(request.v6FolderText);
    report.v5Folder = folders.v5;
    report.v6Folder = folders.v6;
    if (folders.v5.isEmpty() || folders.v6.isEmpty()) {
        messages.showError(QStringLiteral("Data folder paths cannot be blank"));
        return false;
    }
    folders.v5 = dropTrailingDelimiter(folders.v5);
    folders.v6 = dropTrailingDelimiter(folders.v6);
    report.v5Folder = folders.v5;
    report.v6Folder = folders.v6;
    folders.dest = folders.v6;
    return checkFolders(folders.v5, folders.v6, request.dryRun, messages);
}

// A dry run builds every file where nothing of the operator's can be touched, and removes it.
// False when that folder cannot be made; the operator has been told.
bool makeBuildFolder(UserMessages &messages,
                     std::unique_ptr<QTemporaryDir> &buildFolder,
                     RunFolders &folders)
{
    buildFolder = std::make_unique<QTemporaryDir>();
    if (!buildFolder->isValid()) {
        messages.showError(QStringLiteral("Cannot create a temporary folder for the dry run:\r")
                           + buildFolder->errorString());
        return false;
    }
    folders.dest = buildFolder->path();
    return true;
}

// Runs one kind's importer. The run's one catch: a stop request surfaces as an error from
// wherever the work noticed it (EStopped, or SQLite's "interrupted"); it ends this kind, not the
// run. Any other error goes on to the caller. Either way nothing of the kind is kept.
bool importKind(const ImportKindInfo &kind,
                const RunFolders &folders,
                UserMessages &messages,
                ImportRunResult &result,
                KindReport &entry)
{
    if (result.stopped || messages.stopRequested()) {
        result.stopped = true;
        entry.result.outcome = KindOutcome::NotRunAfterStop;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        const bool imported = kind.importer(folders.v5, folders.dest, messages, &entry.result);
        entry.milliseconds = timer.elapsed();
        return imported;
    } catch (const EImportError &) {
        entry.milliseconds = timer.elapsed();
        if (!messages.stopRequested())
            throw;
        entry.result.discard();
        result.stopped = true;
        entry.result.outcome = KindOutcome::Stopped;
        return false;
    }
}

// An error has ended the run in the kind of entry: the report says so, and that the kinds after it
// were not run.
void reportError(const std::exception &error,
                 const ImportRequest &request,
                 const ImportKindInfo &failed,
                 ImportReport &report)
{
    KindReport &entry = report.kinds.back();
    entry.result.discard();
    entry.result.outcome = KindOutcome::Failed;
    entry.error = QString::fromUtf8(error.what());
    report.ended = RunEnd::Failed;
    report.error = entry.error;
    for (const ImportKindInfo &later : kinds) {
        if (int(later.kind) > int(failed.kind) && request.ticked.test(size_t(later.kind))) {
            KindReport &notRun = report.kinds.emplace_back();
            notRun.fileName = QLatin1String(later.fileName);
            notRun.result.outcome = KindOutcome::NotRunAfterError;
        }
    }
}

// One run at a time into a version 6 folder: a second one would take the first one's files for
// leftovers. What a killed run did leave there is cleared once the folder is ours.
void lockVersion6Folder(std::optional<Platform::FolderLock> &lock,
                        const QString &v6Folder,
                        ImportReport &report)
{
    lock.emplace(v6Folder);
    if (!lock->isHeld()) {
        const QString message
            = QStringLiteral("Another import into the version 6 data folder \"%1\" is under way. "
                             "Wait until it has ended, then import again.")
                  .arg(v6Folder);
        report.ended = RunEnd::Failed;
        report.error = message;
        throw EImportError(message);
    }
    QStringList fileNames;
    for (const ImportKindInfo &kind : kinds)
        fileNames << QLatin1String(kind.fileName);
    Platform::removeLeftovers(v6Folder, fileNames);
}

} // namespace

std::span<const ImportKindInfo> importKinds()
{
    return kinds;
}

QString trimFolderText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString dropTrailingDelimiter(const QString &path)
{
    return path.endsWith(Platform::pathDelimiter) ? path.chopped(1) : path;
}

bool sameFolderText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    const auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (upper(a[i].unicode()) != upper(b[i].unicode()))
            return false;
    }
    return true;
}

QString unhandledErrorText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString &executablePath)
{
    QString name = executablePath;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(slash + 1);
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

QString dryRunLine(const char *line)
{
    QString text = QLatin1String(line);
    if (text.contains(QStringLiteral(" NOT ")))
        return text.replace(QStringLiteral(" NOT "), QStringLiteral(" would NOT be "));
    return text.replace(QStringLiteral(" imported"), QStringLiteral(" would be imported"));
}

ImportRunResult
runImport(const ImportRequest &request, UserMessages &messages, ImportReport *reportOut)
{
    ImportReport unused;
    ImportReport &report = reportOut ? *reportOut : unused;
    report = ImportReport();
    report.dryRun = request.dryRun;
    RunFolders folders;
    if (!takeFolders(request, messages, report, folders))
        return {};
    std::unique_ptr<QTemporaryDir> buildFolder;
    if (request.dryRun && !makeBuildFolder(messages, buildFolder, folders))
        return {};
    std::optional<Platform::FolderLock> lock;
    if (!request.dryRun)
        lockVersion6Folder(lock, folders.v6, report);

    messages.setStatusText(QStringLiteral("Importing..."), true);
    ImportRunResult result{true, 0};
    for (const ImportKindInfo &kind : kinds) {
        if (!request.ticked.test(size_t(kind.kind)))
            continue;
        KindReport &entry = report.kinds.emplace_back();
        entry.fileName = QLatin1String(kind.fileName);
        entry.targetExisted = Platform::entryExists(Platform::joinPath(folders.v6, entry.fileName));
        bool imported = false;
        try {
            imported = importKind(kind, folders, messages, result, entry);
        } catch (const std::exception &error) {
            reportError(error, request, kind, report);
            messages.setStatusText(errorStatusText(report), false);
            throw;
        }
        messages.clearProgress();
        if (!imported)
            ++result.notImported;
    }
    report.ended = result.stopped ? RunEnd::Stopped : RunEnd::Completed;
    buildFolder.reset(); // before the summary: what the dry run built is gone when it shows
    messages.setStatusText(QString(), false);
    if (const QString summary = runSummary(report); !summary.isEmpty())
        messages.showInformation(summary, reportText(report, onScreenListLimit));
    return result;
}
