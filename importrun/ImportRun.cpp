#include "importrun/ImportRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"
#include "importrun/RunSummary.h"
#include "importrun/TimedMessages.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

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
    noteFolders(report, request.v5FolderText, request.v6FolderText);
    // Before the delimiter is dropped: a field that holds only a backslash is not blank.
    if (trimFolderText(request.v5FolderText).isEmpty()
        || trimFolderText(request.v6FolderText).isEmpty()) {
        messages.showError(QStringLiteral("Data folder paths cannot be blank"));
        return false;
    }
    folders.v5 = report.v5Folder;
    folders.v6 = report.v6Folder;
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
// its version 5 file, once what it built is gone again) says so, since the real run would not build
// there. Empty text when the room is not what failed.
QString buildFolderTooSmall(const std::exception &error,
                            const QString &buildFolder,
                            const KindReport &entry)
{
    const QStorageInfo storage(buildFolder);
    if (!storage.isValid()
        || storage.bytesAvailable() >= std::max<qint64>(64 * 1024, 2 * entry.result.sourceSize))
        return QString();
    return QStringLiteral("%1 (the dry run builds its files in the temporary folder \"%2\", "
                          "which has too little room: point TMPDIR at a folder with more)")
        .arg(QString::fromUtf8(error.what()), buildFolder);
}

// A stop surfaces as an error from wherever the work noticed it: EStopped from file work,
// SQLite's SQLITE_INTERRUPT from its connections' stop checks.
bool isStop(const std::exception &error)
{
    if (dynamic_cast<const EStopped *>(&error))
        return true;
    const auto *sqlite = dynamic_cast<const ESQLite3Error *>(&error);
    return sqlite && sqlite->isInterrupt();
}

bool runStopped(const ImportReport &report)
{
    return std::any_of(report.kinds.begin(), report.kinds.end(), [](const KindReport &kind) {
        return kind.result.outcome == KindOutcome::Stopped
               || kind.result.outcome == KindOutcome::NotRunAfterStop;
    });
}

// Imports one ticked kind, or tells why it was not run, and returns how it ended; the run writes
// that outcome. The run's one catch: a stop ends this kind, not the run; any other error is kept
// in error (and its message in the entry), for the run to raise once every kind has its outcome.
// Either way nothing of the kind is kept.
KindOutcome runKind(const KindSpec &kind,
                    const RunFolders &folders,
                    UserMessages &messages,
                    const ImportReport &report,
                    KindReport &entry,
                    std::exception_ptr &error,
                    int count)
{
    if (error)
        return KindOutcome::NotRunAfterError;
    entry.targetExisted = Platform::entryExists(Platform::joinPath(folders.v6, entry.fileName));
    if (runStopped(report) || messages.stopRequested())
        return KindOutcome::NotRunAfterStop;
    messages.startKind(entry.fileName, int(report.kinds.size()), count);
    TimedMessages timed(messages);
    QElapsedTimer timer;
    timer.start();
    const auto noteTime = [&] {
        entry.waitedMilliseconds = timed.waitedMilliseconds();
        entry.milliseconds = timer.elapsed() - entry.waitedMilliseconds;
    };
    try {
        ImportContext context{folders.v5, folders.v6, folders.dryRun, timed, entry.result};
        const KindOutcome outcome = importKind(kind, context);
        noteTime();
        // A question that a stop ended (Ctrl-C at the prompt) was not declined: the stop kept the
        // kind from arriving.
        if (outcome == KindOutcome::Declined && messages.stopRequested())
            return KindOutcome::Stopped;
        return outcome;
    } catch (const std::exception &caught) {
        noteTime();
        entry.result.discard();
        if (isStop(caught))
            return KindOutcome::Stopped;
        const QString tooSmall = folders.dryRun.isEmpty()
                                     ? QString()
                                     : buildFolderTooSmall(caught, folders.dryRun, entry);
        entry.error = tooSmall.isEmpty() ? QString::fromUtf8(caught.what()) : tooSmall;
        error = tooSmall.isEmpty() ? std::current_exception()
                                   : std::make_exception_ptr(EImportError(tooSmall));
        return KindOutcome::Failed;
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
    for (const KindSpec &kind : importKinds) {
        if (!request.ticked.test(kindIndex(kind)))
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

// The ticked kinds with the work of each, by which the front ends measure the whole run: the size
// of its version 5 file (a missing one weighs nothing), a settings file's at a quarter. Re-encoding
// a settings file takes about a quarter of the time per byte that copying a database's rows does
// (bench/run at scale 5: 270 to 340 MB/s against 70 to 90), and the settings files come last: at
// a database's rate, their time left would stay where it is through the last database's copy.
std::vector<PlannedKind> runPlan(const ImportKindSet &ticked, const QString &v5Folder)
{
    std::vector<PlannedKind> plan;
    for (const KindSpec &kind : importKinds) {
        if (!ticked.test(kindIndex(kind)))
            continue;
        const QString file = Platform::joinPath(v5Folder, QLatin1String(kind.fileName));
        const qint64 size = Platform::fileExists(file) ? Platform::fileStamp(file).size : 0;
        const bool settingsFile = std::holds_alternative<SettingsFilePlan>(kind.plan);
        plan.push_back({QLatin1String(kind.fileName), settingsFile ? size / 4 : size});
    }
    return plan;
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
    for (const KindSpec &kind : importKinds)
        fileNames << QLatin1String(kind.fileName);
    Platform::removeLeftovers(v6Folder, fileNames);
}

} // namespace

const KindSpec *kindNamed(const QString &name)
{
    for (const KindSpec &kind : importKinds) {
        if (name.compare(QLatin1String(kind.name), Qt::CaseInsensitive) == 0)
            return &kind;
    }
    return nullptr;
}

void noteFolders(ImportReport &report, const QString &v5FolderText, const QString &v6FolderText)
{
    const auto note = [](const QString &text, QString &folder, QString &absolute) {
        const QString trimmed = trimFolderText(text);
        folder = dropTrailingDelimiter(trimmed);
        absolute = trimmed.isEmpty() ? QString()
                                     : QDir::toNativeSeparators(
                                         QDir::cleanPath(QFileInfo(trimmed).absoluteFilePath()));
    };
    note(v5FolderText, report.v5Folder, report.v5FolderAbsolute);
    note(v6FolderText, report.v6Folder, report.v6FolderAbsolute);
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

void runImport(const ImportRequest &request, UserMessages &messages, ImportReport &report)
{
    report = ImportReport();
    report.head = RunHead::now();
    report.dryRun = request.dryRun;
    RunFolders folders;
    if (!takeFolders(request, messages, report, folders))
        return;
    if (request.checkVersion6Folder && Platform::folderExists(folders.v6)) {
        report.refusal = request.checkVersion6Folder(folders.v6);
        if (!report.refusal.isEmpty())
            return;
    }
    std::unique_ptr<QTemporaryDir> buildFolder;
    if (request.dryRun && !makeBuildFolder(messages, buildFolder, folders))
        return;
    std::optional<Platform::FolderLock> lock;
    if (Platform::folderExists(folders.v6)) // a dry run does not create it
        lockVersion6Folder(lock, folders.v6, request.dryRun, report);

    messages.setStatusText(QStringLiteral("Importing..."), true);
    messages.startRun(runPlan(request.ticked, folders.v5));
    const int count = int(request.ticked.count());
    std::exception_ptr error;
    for (const KindSpec &kind : importKinds) {
        if (!request.ticked.test(kindIndex(kind)))
            continue;
        KindReport &entry = report.kinds.emplace_back();
        entry.fileName = QLatin1String(kind.fileName);
        entry.words = kind.words;
        entry.result.outcome = runKind(kind, folders, messages, report, entry, error, count);
        messages.clearProgress();
    }
    if (error) {
        report.ended = RunEnd::Failed;
        report.error = std::find_if(report.kinds.begin(), report.kinds.end(), [](const auto &kind) {
                           return kind.result.outcome == KindOutcome::Failed;
                       })->error;
        messages.setStatusText(errorStatusText(report), false);
        std::rethrow_exception(error);
    }
    report.ended = runStopped(report) ? RunEnd::Stopped : RunEnd::Completed;
    if (request.dryRun)
        estimateRoom(request, folders, report);
    buildFolder.reset(); // before the summary: what the dry run built is gone when it shows
    messages.setStatusText(QString(), false);
    if (const QString summary = runSummary(report, request.summaryDetails); !summary.isEmpty())
        messages.showInformation(summary, reportText(report, onScreenListLimit));
}
