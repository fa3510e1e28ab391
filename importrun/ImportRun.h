#pragma once

#include "importrun/Kinds.h"

#include <QString>

#include <functional>

class UserMessages;
struct ImportReport;

struct ImportRequest
{
    QString v5FolderText; // as typed; the run trims and checks it
    QString v6FolderText;
    ImportKindSet ticked;
    // Everything but changing the version 6 folder: the same checks and questions as a real run,
    // each file built in a temporary folder and removed; the version 6 folder is not created.
    bool dryRun = false;
    // Where the summary says the facts of what did not arrive are listed: the report that comes
    // with it, behind the window's "Show Details...", unless the caller keeps it elsewhere.
    QString summaryDetails = QStringLiteral("see details");
    // Once the version 6 folder exists (created by the run or there before), before anything is
    // written into it: why the run may not write there for a reason of the caller's (its report
    // file is one of the folder's files), or empty text. A refusal ends the run there.
    std::function<QString(const QString &v6Folder)> checkVersion6Folder = {};
};

// One press of Import: checks the two folders (offering to create a missing version 6 folder),
// imports every ticked kind in order and shows the summary. The report is filled as it goes and
// tells how the run ended (RunEnd::FolderCheck when it ended before importing; a stop, an error)
// and what became of each ticked kind. A stop ends the kind under way, which keeps its target as
// it was, and the later kinds are reported NOT imported (stopped). An error ends the run: the
// report says so for the kind it came in and the kinds after it, the status text reads "Stopped by
// an error in Accounts.db", and the error is raised again.
void runImport(const ImportRequest &request, UserMessages &messages, ImportReport &report);

// Notes the two folders of a run in the report from their texts as typed: as the run takes them,
// and in full, as the system's own paths (a relative folder is taken from the working folder, as
// the files are).
void noteFolders(ImportReport &report, const QString &v5FolderText, const QString &v6FolderText);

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
