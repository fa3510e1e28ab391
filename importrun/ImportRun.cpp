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

#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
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
                  UserMessages &messages,
                  ImportReport &report)
{
    const auto sameFolderError = [&messages] {
        messages.showError(QStringLiteral(
            "Version 6 data folder cannot be the same as the version 5 data folder."));
        return false;
    };
    if (v5Folder == v6Folder)
        return sameFolderError();
    if (!Platform::folderExists(v5Folder)) {
        messages.showError(QStringLiteral("Version 5 data folder does not exist:\r") + v5Folder);
        return false;
    }
    // One folder written two ways (a link, another spelling, letters in another case where the
    // file system ignores it) would have every importer replace the version 5 file it is reading
    // from. Told by what the folders are: where letter case counts, "tw" and "TW" are two.
    if (Platform::sameExistingFolder(v5Folder, v6Folder))
        return sameFolderError();
    if (Platform::folderExists(v6Folder))
        return true;
    const QString create = QStringLiteral("Version 6 data folder does not exist:\r") + v6Folder
                           + QStringLiteral("\r\rWould you like to create it now?");
    if (!noteAnswer(report.questions, create, messages.askConfirmation(create)))
        return false;
    // A dry run creates nothing, but says what would keep the real run from creating it.
    QString reason;
    const bool created = dryRun ? (reason = Platform::folderCreationProblem(v6Folder)).isEmpty()
                                : Platform::createFolderPath(v6Folder, &reason);
    if (created)
        return true;
    messages.showError(QStringLiteral("Error creating folder path:\r") + v6Folder
                       + (reason.isEmpty() ? QString() : u'\r' + reason + u'.'));
    return false;
}

// The two folders of a run, as the importers get them.
struct RunFolders
{
    QString v5;
    QString v6;
    QString dryRun; // where a dry run builds its files; empty in a real run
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
    return checkFolders(folders.v5, folders.v6, request.dryRun, messages, report);
}

// A dry run builds every file in a temporary folder of its own, where nothing of the operator's
// can be touched, and removes it. False when that folder cannot be made; the operator has been
// told.
bool makeBuildFolder(UserMessages &messages,
                     std::unique_ptr<QTemporaryDir> &buildFolder,
                     RunFolders &folders)
{
    buildFolder = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                  + QStringLiteral("/tw6import-dry-run-XXXXXX"));
    if (!buildFolder->isValid()) {
        messages.showError(
            QStringLiteral("Cannot create a temporary folder for the dry run in "
                           "\"%1\":\r%2")
                .arg(QDir::toNativeSeparators(QDir::tempPath()), buildFolder->errorString()));
        return false;
    }
    folders.dryRun = QDir::toNativeSeparators(buildFolder->path());
    return true;
}

// An error that ended a dry run in a temporary folder with too little room for the kind (twice
// its version 5 file, once what it built is gone again): said so, since the real run would not
// build there.
void raiseIfBuildFolderTooSmall(const std::exception &error,
                                const QString &buildFolder,
                                const KindReport &entry)
{
    const QStorageInfo storage(buildFolder);
    if (!storage.isValid()
        || storage.bytesAvailable() >= std::max<qint64>(64 * 1024, 2 * entry.result.sourceSize))
        return;
    throw EImportError(QStringLiteral("%1 (the dry run builds its files in the temporary folder "
                                      "\"%2\", which has too little room: point TMPDIR at a "
                                      "folder with more)")
                           .arg(QString::fromUtf8(error.what()), buildFolder));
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
        const bool imported
            = kind.importer(folders.v5, folders.v6, messages, &entry.result, folders.dryRun);
        entry.milliseconds = timer.elapsed();
        // A question that a stop ended (Ctrl-C at the prompt) was not declined: the stop kept the
        // kind from arriving.
        if (!imported && entry.result.outcome == KindOutcome::Declined
            && messages.stopRequested()) {
            result.stopped = true;
            entry.result.outcome = KindOutcome::Stopped;
        }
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

// What a dry run cannot see by building elsewhere: whether the version 6 disk has room for the new
// files and the private copies, estimated from what the version 5 files take. A generous guess:
// each new file is built before the old one goes, and the private copies go with their kind.
void estimateRoom(const ImportRequest &request, const RunFolders &folders, ImportReport &report)
{
    QString level = folders.v6;
    while (!Platform::folderExists(level)) {
        const qsizetype delimiter = Platform::lastDelimiter(level);
        if (delimiter <= 0)
            return;
        level = level.left(delimiter);
    }
    qint64 needed = 0;
    for (const ImportKindInfo &kind : kinds) {
        if (!request.ticked.test(size_t(kind.kind)))
            continue;
        // The new file takes about what the old one does; a database with a journal or a log
        // beside it is first copied privately with them, beside the target too.
        const QString file = Platform::joinPath(folders.v5, QLatin1String(kind.fileName));
        const qint64 size = Platform::fileStamp(file).size;
        qint64 copy = 0;
        for (const QString &side :
             {file + QStringLiteral("-journal"), file + QStringLiteral("-wal")}) {
            if (const Platform::FileStamp stamp = Platform::fileStamp(side); stamp.exists)
                copy += stamp.size;
        }
        needed += size + (copy > 0 ? size + copy : 0);
    }
    report.roomNeeded = needed;
    report.roomFree = Platform::freeSpace(level);
}

// One run at a time into a version 6 folder: a second one would take the first one's files for
// leftovers. What a killed run did leave there is cleared once the folder is ours (a dry run, which
// takes the lock as the real run would, leaves them).
//
// A folder that takes no new file is reported as such, never by the name of the lock; something at
// the lock's name that is no plain file of this account (a link, a folder, a socket, another
// account's file) is named with what it is, since only the operator can clear it away.
void lockVersion6Folder(std::optional<Platform::FolderLock> &lock,
                        const QString &v6Folder,
                        bool dryRun,
                        ImportReport &report)
{
    const auto fail = [&report](const QString &message) {
        report.ended = RunEnd::Failed;
        report.error = message;
        return EImportError(message);
    };
    const auto cannotWrite = [&](const QString &cause) {
        return fail(QStringLiteral("Cannot write to the version 6 data folder \"%1\": %2.")
                        .arg(v6Folder, cause));
    };
    const QString lockPath = Platform::joinPath(v6Folder, Platform::FolderLock::lockFileName());
    const auto inTheWay = [&](const QString &what) {
        return fail(QStringLiteral("Cannot lock the version 6 data folder \"%1\": \"%2\" is %3. An "
                                   "import keeps its lock file at that name; what is there may be "
                                   "removed when no import is running. Then import again.")
                        .arg(v6Folder, lockPath, what));
    };
    if (const QString refusal = Platform::folderWriteRefusal(v6Folder); !refusal.isEmpty())
        throw cannotWrite(refusal);
    if (const Platform::EntryType type = Platform::entryType(lockPath, false);
        type != Platform::EntryType::Missing && type != Platform::EntryType::RegularFile)
        throw inTheWay(Platform::entryTypeText(type));
    try {
        lock.emplace(v6Folder);
    } catch (const EFileError &error) {
        // The system's reason, without the lock's name ("Cannot create file "…". Reason.").
        const QString named = QStringLiteral("Cannot create file \"%1\". ").arg(lockPath);
        QString cause = error.message();
        if (cause.startsWith(named))
            cause = cause.mid(named.size());
        while (cause.endsWith(u'.'))
            cause.chop(1);
        const Platform::EntryType type = Platform::entryType(lockPath, false);
        if (type == Platform::EntryType::Missing)
            throw cannotWrite(cause);
        const QString owner = Platform::otherOwner(lockPath);
        const QString what
            = type != Platform::EntryType::RegularFile ? Platform::entryTypeText(type)
              : owner.isEmpty()
                  ? QStringLiteral("a file")
                  : QStringLiteral("a file of another account (user ID %1)").arg(owner);
        throw inTheWay(QStringLiteral("%1, which this import cannot open (%2)").arg(what, cause));
    }
    if (!lock->isHeld()) {
        const QString message
            = QStringLiteral("Another import into the version 6 data folder \"%1\" is under way. "
                             "Wait until it has ended, then import again.")
                  .arg(v6Folder);
        throw fail(message);
    }
    if (dryRun)
        return;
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
    // Either delimiter on Windows, where '/' separates folders as well as '\'.
    return !path.isEmpty() && Platform::lastDelimiter(path) == path.size() - 1 ? path.chopped(1)
                                                                               : path;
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
    if (request.checkVersion6Folder && Platform::folderExists(folders.v6)) {
        ImportRunResult refused;
        refused.refusal = request.checkVersion6Folder(folders.v6);
        if (!refused.refusal.isEmpty())
            return refused;
    }
    std::unique_ptr<QTemporaryDir> buildFolder;
    if (request.dryRun && !makeBuildFolder(messages, buildFolder, folders))
        return {};
    std::optional<Platform::FolderLock> lock;
    if (Platform::folderExists(folders.v6)) // a dry run does not create it
        lockVersion6Folder(lock, folders.v6, request.dryRun, report);

    messages.setStatusText(QStringLiteral("Importing..."), true);
    ImportRunResult result{true, 0};
    int number = 0;
    for (const ImportKindInfo &kind : kinds) {
        if (!request.ticked.test(size_t(kind.kind)))
            continue;
        KindReport &entry = report.kinds.emplace_back();
        entry.fileName = QLatin1String(kind.fileName);
        ++number;
        if (!result.stopped && !messages.stopRequested())
            messages.startKind(entry.fileName, number, int(request.ticked.count()));
        entry.targetExisted = Platform::entryExists(Platform::joinPath(folders.v6, entry.fileName));
        bool imported = false;
        try {
            imported = importKind(kind, folders, messages, result, entry);
        } catch (const std::exception &error) {
            try {
                if (buildFolder)
                    raiseIfBuildFolderTooSmall(error, folders.dryRun, entry);
            } catch (const EImportError &tooSmall) {
                reportError(tooSmall, request, kind, report);
                throw;
            }
            reportError(error, request, kind, report);
            messages.setStatusText(errorStatusText(report), false);
            throw;
        }
        messages.clearProgress();
        if (!imported)
            ++result.notImported;
    }
    report.ended = result.stopped ? RunEnd::Stopped : RunEnd::Completed;
    if (request.dryRun)
        estimateRoom(request, folders, report);
    buildFolder.reset(); // before the summary: what the dry run built is gone when it shows
    messages.setStatusText(QString(), false);
    if (const QString summary = runSummary(report); !summary.isEmpty())
        messages.showInformation(summary, reportText(report, onScreenListLimit));
    return result;
}
