#pragma once

#include <QString>

#include <bitset>
#include <functional>
#include <span>

class UserMessages;
struct ImportReport;
struct KindResult;

// The eight import kinds, in the order in which a run handles them.
enum class ImportKind {
    System,
    Language,
    Accounts,
    PlayerNotes,
    RingGames,
    Tournaments,
    BuddyLists,
    Blacklist
};
inline constexpr int importKindCount = 8;
using ImportKindSet = std::bitset<importKindCount>;

// An importer: (version 5 data folder, version 6 data folder, what it did or nullptr, and for a dry
// run the folder where it builds its file instead) -> whether its kind was imported.
using Importer
    = bool (*)(const QString &, const QString &, UserMessages &, KindResult *, const QString &);

struct ImportKindInfo
{
    ImportKind kind;
    const char *name;     // on the command line
    const char *fileName; // in both data folders
    Importer importer;
    const char *importedLine;
    const char *notImportedLine;
};

std::span<const ImportKindInfo> importKinds();

struct ImportRequest
{
    QString v5FolderText; // as typed; the run trims and checks it
    QString v6FolderText;
    ImportKindSet ticked;
    // Everything but changing the version 6 folder: the same checks and questions as a real run,
    // each file built in a temporary folder and removed; the version 6 folder is not created.
    bool dryRun = false;
    // Once the version 6 folder exists (created by the run or there before), before anything is
    // written into it: why the run may not write there for a reason of the caller's (its report
    // file is one of the folder's files), or empty text. A refusal ends the run there.
    std::function<QString(const QString &v6Folder)> checkVersion6Folder = {};
};

struct ImportRunResult
{
    bool importersStarted
        = false;          // false: a folder check failed, or creation was declined or failed
    int notImported = 0;  // ticked kinds whose importer returned false
    bool stopped = false; // the operator stopped the run: the kind under way and later ones NOT
    QString refusal = {}; // what checkVersion6Folder refused; nothing was imported
};

// One press of Import: checks the two folders (offering to create a missing version 6 folder),
// calls the importer of every ticked kind in order and shows the summary. An error raised by an
// importer ends the run and leaves the status text at "Stopped by an error in Accounts.db"; only a
// stop is caught: the kind under way keeps its target as it was and it and the later kinds are
// reported NOT imported (stopped).
// The run's report is filled as it goes (also when an error ends it) and shown as the details of
// the summary; report may be nullptr.
ImportRunResult
runImport(const ImportRequest &request, UserMessages &messages, ImportReport *report = nullptr);

// The summary line of a dry run for a kind's line of a real run: "System settings would be
// imported", "Ring game settings would NOT be found/imported".
QString dryRunLine(const char *line);

// Removes every character up to U+0020 from both ends; other white space stays.
QString trimFolderText(const QString &text);
// Drops one trailing path delimiter (on Windows a backslash or a slash).
QString dropTrailingDelimiter(const QString &path);

// The text of the unhandled-error box: a full stop is appended unless the message is empty or
// already ends in a character at or below the full stop (".", ")", a quotation mark, ...).
QString unhandledErrorText(const QString &message);
// The application's title: the executable's file name up to its first full stop, every character
// after the first in lower case.
QString applicationTitle(const QString &executablePath);
