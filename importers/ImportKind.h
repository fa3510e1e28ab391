#pragma once

#include "importers/CopyPhase.h"
#include "report/RunReport.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

class UserMessages;

// A kind kept in a version 6 database: the database importer frame's steps around its own tables.
// Each phase reads a version 5 table of its own, which must be a real table.
struct DbPlan
{
    QString contentName; // "system", as in "Cannot find version 5 system database file:"
    QStringList schema;  // run after the Meta table and its row
    std::vector<CopyPhase> phases;
};

// A kind kept in a settings file: re-encoded to UTF-8 with a mark and CR LF line ends.
struct SettingsFilePlan
{
    bool renameBreakLevels = false; // BreakLevels elements take their version 6 name
};

// How a kind is imported: a database by the plan the function builds, or a settings file.
using KindPlan = std::variant<DbPlan (*)(), SettingsFilePlan>;

// A kind's check box in the window: its object name, its place as designed and its caption, which
// the file's name follows in brackets ("&&" is one ampersand on screen).
struct KindCheckBox
{
    const char *objectName;
    QRect place;
    const char *caption;
};

// Everything that makes an import kind; the kinds are the rows of importrun/Kinds.h.
struct KindSpec
{
    const char *name;     // on the command line: "accounts"
    const char *fileName; // in both data folders: "Accounts.db"
    KindWords words;      // in the summary: {"Accounts", "imported"}
    KindCheckBox checkBox;
    KindPlan plan;
};

// What the import of one kind works with.
struct ImportContext
{
    QString v5Folder;
    QString v6Folder;
    QString dryRunFolder; // where a dry run builds its file instead; empty in a real run
    UserMessages &messages;
    KindResult &result; // what the import did, filled as it goes
};

// The paths the steps before a kind's own work settle.
struct KindTarget
{
    QString fileName; // in both folders
    QString sourcePath;
    QString destPath; // as named in the version 6 folder
    QString destFile; // the file replaced: behind a symbolic link at destPath, the link's target
};

// Imports one kind by its plan. First the steps every plan takes: find the version 5 file, refuse
// a folder at the target's name, follow a symbolic link at the target (the file it leads to is
// replaced), refuse a database another program holds, ask before replacing the target, refuse a
// link from one folder's file to the other's. Then the plan's own work, whose new file replaces
// the old one only when complete. Returns how the kind ended (NotFound, Declined, CreationFailed
// or Imported; the operator has been told why it was not imported). Errors raise: ESQLite3Error
// (its code SQLITE_INTERRUPT after a stop), EFileError, EStopped.
KindOutcome importKind(const KindSpec &kind, ImportContext &context);
