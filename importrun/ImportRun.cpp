#include "importrun/ImportRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "importers/Accounts.h"
#include "importers/ImportReport.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SettingsFileImporter.h"
#include "importers/SystemSettings.h"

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
    if (!Platform::createFolderPath(v6Folder)) {
        messages.showError(QStringLiteral("Error creating folder path:\r") + v6Folder);
        return false;
    }
    return true;
}

// The run's one catch: a stop request surfaces as an error from wherever the work noticed it
// (EStopped, or SQLite's "interrupted"); it ends this kind, not the run.
bool importKind(const ImportKindInfo &kind,
                const QString &v5Folder,
                const QString &v6Folder,
                UserMessages &messages,
                ImportRunResult &result,
                KindReport &report)
{
    if (messages.stopRequested()) {
        result.stopped = true;
        return false;
    }
    try {
        return kind.importer(v5Folder, v6Folder, messages, &report);
    } catch (const EImportError &) {
        if (!messages.stopRequested())
            throw;
        result.stopped = true;
        return false;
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
        report.ended = QStringLiteral("an error ended the run: ") + message;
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
    report.ended = QStringLiteral("before importing: a folder check failed or was declined");
    QString v5Folder = trimFolderText(request.v5FolderText);
    QString v6Folder = trimFolderText(request.v6FolderText);
    report.v5Folder = v5Folder;
    report.v6Folder = v6Folder;
    if (v5Folder.isEmpty() || v6Folder.isEmpty()) {
        messages.showError(QStringLiteral("Data folder paths cannot be blank"));
        return {};
    }
    v5Folder = dropTrailingDelimiter(v5Folder);
    v6Folder = dropTrailingDelimiter(v6Folder);
    report.v5Folder = v5Folder;
    report.v6Folder = v6Folder;
    if (!checkFolders(v5Folder, v6Folder, request.dryRun, messages))
        return {};

    // A dry run builds every file where nothing of the operator's can be touched, and removes it.
    std::unique_ptr<QTemporaryDir> buildFolder;
    if (request.dryRun) {
        buildFolder = std::make_unique<QTemporaryDir>();
        if (!buildFolder->isValid()) {
            messages.showError(QStringLiteral("Cannot create a temporary folder for the dry run:\r")
                               + buildFolder->errorString());
            return {};
        }
    }
    const QString destFolder = buildFolder ? buildFolder->path() : v6Folder;
    std::optional<Platform::FolderLock> lock;
    if (!request.dryRun)
        lockVersion6Folder(lock, v6Folder, report);

    messages.setStatusText(QStringLiteral("Importing..."), true);
    ImportRunResult result{true, 0};
    QString summary;
    const auto kindSummary = [&request](bool imported, const ImportKindInfo &kind) {
        const char *line = imported ? kind.importedLine : kind.notImportedLine;
        return request.dryRun ? dryRunLine(line) : QString(QLatin1String(line));
    };
    for (const ImportKindInfo &kind : kinds) {
        if (!request.ticked.test(size_t(kind.kind)))
            continue;
        KindReport &entry = report.kinds.emplace_back();
        entry.fileName = QLatin1String(kind.fileName);
        entry.targetExisted = Platform::entryExists(Platform::joinPath(v6Folder, entry.fileName));
        QElapsedTimer timer;
        timer.start();
        bool imported = false;
        try {
            imported = !result.stopped
                       && importKind(kind, v5Folder, destFolder, messages, result, entry);
        } catch (const std::exception &error) {
            entry.outcome = QString::fromUtf8(error.what());
            entry.milliseconds = timer.elapsed();
            report.ended = QStringLiteral("an error ended the run: ") + entry.outcome;
            for (const ImportKindInfo &later : kinds) {
                if (int(later.kind) <= int(kind.kind) || !request.ticked.test(size_t(later.kind)))
                    continue;
                KindReport &notStarted = report.kinds.emplace_back();
                notStarted.fileName = QLatin1String(later.fileName);
                notStarted.outcome = QStringLiteral("NOT started");
            }
            throw;
        }
        entry.milliseconds = timer.elapsed();
        if (imported)
            entry.outcome
                = request.dryRun ? QStringLiteral("would be imported") : QStringLiteral("imported");
        else if (result.stopped)
            entry.outcome = QStringLiteral("stopped");
        else if (entry.outcome.isEmpty())
            entry.outcome = request.dryRun ? QStringLiteral("would NOT be imported")
                                           : QStringLiteral("NOT imported");
        messages.clearProgress();
        if (!imported)
            ++result.notImported;
        summary += kindSummary(imported, kind);
        summary += QStringLiteral("\r\n");
    }
    report.ended
        = result.stopped ? QStringLiteral("stopped by the operator") : QStringLiteral("completed");
    buildFolder.reset(); // before the summary: what the dry run built is gone when it shows
    messages.setStatusText(QString(), false);
    if (!summary.isEmpty())
        messages.showInformation(summary, reportText(report, onScreenListLimit));
    return result;
}
