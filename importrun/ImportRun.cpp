#include "importrun/ImportRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/UserMessages.h"
#include "importers/Accounts.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SettingsFileImporter.h"
#include "importers/SystemSettings.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array kinds{
    ImportKindInfo{ImportKind::System, "system", &ImportSystemSettings, "System settings imported",
                   "System settings NOT imported"},
    ImportKindInfo{ImportKind::Language, "language", &ImportLanguageSettings,
                   "Language settings imported", "Language settings NOT imported"},
    ImportKindInfo{ImportKind::Accounts, "accounts", &ImportAccounts, "Accounts imported",
                   "Accounts NOT imported"},
    ImportKindInfo{ImportKind::PlayerNotes, "notes", &ImportPlayerNotes, "Player Notes imported",
                   "Player Notes NOT imported"},
    ImportKindInfo{ImportKind::RingGames, "ring", &ImportRingGames, "Ring game settings imported",
                   "Ring game settings NOT found/imported"},
    ImportKindInfo{ImportKind::Tournaments, "tournaments", &ImportTournaments,
                   "Tournament settings imported", "Tournament settings NOT found/imported"},
    ImportKindInfo{ImportKind::BuddyLists, "buddy", &ImportBuddyLists,
                   "Buddy list settings imported", "Buddy list settings NOT found/imported"},
    ImportKindInfo{ImportKind::Blacklist, "blacklist", &ImportBlacklist,
                   "Blacklist settings imported", "Blacklist settings NOT found/imported"},
};

bool checkFolders(const QString &v5Folder, const QString &v6Folder, UserMessages &messages)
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
    if (Platform::folderExists(v6Folder))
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
                ImportRunResult &result)
{
    if (messages.stopRequested()) {
        result.stopped = true;
        return false;
    }
    try {
        return kind.importer(v5Folder, v6Folder, messages);
    } catch (const EImportError &) {
        if (!messages.stopRequested())
            throw;
        result.stopped = true;
        return false;
    }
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

ImportRunResult runImport(const ImportRequest &request, UserMessages &messages)
{
    QString v5Folder = trimFolderText(request.v5FolderText);
    QString v6Folder = trimFolderText(request.v6FolderText);
    if (v5Folder.isEmpty() || v6Folder.isEmpty()) {
        messages.showError(QStringLiteral("Data folder paths cannot be blank"));
        return {};
    }
    v5Folder = dropTrailingDelimiter(v5Folder);
    v6Folder = dropTrailingDelimiter(v6Folder);
    if (!checkFolders(v5Folder, v6Folder, messages))
        return {};

    messages.setStatusText(QStringLiteral("Importing..."), true);
    ImportRunResult result{true, 0};
    QString summary;
    for (const ImportKindInfo &kind : kinds) {
        if (!request.ticked.test(size_t(kind.kind)))
            continue;
        const bool imported
            = !result.stopped && importKind(kind, v5Folder, v6Folder, messages, result);
        messages.clearProgress();
        if (!imported)
            ++result.notImported;
        summary += QLatin1String(imported ? kind.importedLine : kind.notImportedLine);
        summary += QStringLiteral("\r\n");
    }
    messages.setStatusText(QString(), false);
    if (!summary.isEmpty())
        messages.showInformation(summary);
    return result;
}
