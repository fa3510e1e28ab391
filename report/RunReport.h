#pragma once

#include "core/UserMessages.h"
#include "report/FactLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What a run did, as a typed record: the importers return their part (KindResult), the import run
// alone puts it together (ImportReport), and the text and JSON writers render it. Counters cover
// every row; the facts about single rows go to logs that keep little in memory.

// How one import kind ended.
enum class KindOutcome : quint8 {
    Imported,         // the version 6 file is in place (a dry run: would be)
    NotFound,         // no version 5 file
    Declined,         // the operator kept the version 6 file that was there
    CreationFailed,   // the version 6 database could not be created
    Stopped,          // the operator stopped the run while this kind was under way
    NotRunAfterStop,  // not started: the run had been stopped
    NotRunAfterError, // not started: an error had ended the run
    Failed,           // an error ended the run in this kind (KindReport::error says which)
};

// How the run as a whole ended.
enum class RunEnd : quint8 {
    FolderCheck, // before any importer: a folder check failed or was declined
    Completed,
    Stopped,
    Failed,     // an error ended the run
    Unfinished, // not yet: what a report file says from the run's start until its report is written
};

// What the summary calls the rows of a version 6 table, and why the table refuses one: "3 players
// skipped (repeated names)".
struct RowWords
{
    const char *one = "";
    const char *many = "";
    const char *whyRefused = "";
};

// What the summary calls a kind: its subject ("Ring game settings imported"), and what its line
// says was not done when the kind did not arrive: "imported" ("Accounts NOT imported") or
// "found/imported" ("Ring game settings NOT found/imported").
struct KindWords
{
    const char *subject = "";
    const char *notDone = "";
};

// Whether the facts of a table name their rows by version 5 rowid.
enum class RowidAccess : quint8 {
    Read,            // yes, through TableReport::rowidName
    NoneInTable,     // the version 5 table has no rowid (WITHOUT ROWID)
    HiddenByColumns, // its columns named rowid, _rowid_ and oid hide it
};

// One version 5 table copied into version 6. Every row read is accounted for once:
// read = written + skipped + leftOut + discarded.
struct TableReport
{
    QString name; // the version 6 table
    RowWords words;
    QString sourceTable; // the version 5 table
    RowidAccess rowids = RowidAccess::Read;
    QString rowidName = QStringLiteral("rowid"); // how SQL names the version 5 rowid
    qint64 read = 0;
    qint64 written = 0;   // rows in the version 6 file now
    qint64 skipped = 0;   // refused by the destination (a key that was taken)
    qint64 leftOut = 0;   // by the importer's rule
    qint64 discarded = 0; // read, but their file was discarded or their transaction rolled back
    qint64 renamed = 0;
    qint64 changedValues = 0;
    FactLog rowFacts;    // left out, renamed and changed, in the order read
    FactLog skippedRows; // skipped, in the order read

    // What an error or a stop leaves: the rows that went into the file are not there.
    void discard()
    {
        discarded = read - skipped - leftOut;
        written = 0;
    }
};

// One settings file re-encoded.
struct SettingsFileReport
{
    static constexpr int replacedLinesKept = 10;

    QString encoding; // as found: "UTF-8 with a mark", "UTF-16 LE", ...
    qint64 bytesRead = 0;
    qint64 bytesWritten = 0;
    qint64 lines = 0;
    qint64 breakLevelsRenamed = 0; // elements, a start and an end tag each
    qint64 replaced = 0;           // characters that became U+FFFD
    QList<qint64> replacedLines;   // the first replacedLinesKept lines (from 1) with one, each once
    bool oddByteDropped = false;   // UTF-16 that ended in half a character
};

// A question put to the operator, and whether the answer was Yes. A dry run puts the real run's
// questions too, and they are answered the same way.
struct AskedQuestion
{
    QString text;
    bool yes = false;
};

// Notes the question with its answer; true when the answer was Yes.
bool noteAnswer(std::vector<AskedQuestion> &questions, const QString &text, MessageResult answer);

// What one importer did; filled as it goes, so that it still tells the truth when an error leaves
// the importer. The outcome is the import run's to write, from what the importer returned.
struct KindResult
{
    KindOutcome outcome = KindOutcome::Failed; // until the run says otherwise
    QString sourcePath;                        // empty: it did not get as far as its source
    qint64 sourceSize = -1;
    bool isDatabase = false;
    bool privateCopy = false; // the source needed recovery and was read from a copy
    std::vector<TableReport> tables;
    SettingsFileReport settings; // when not a database, and the file was converted
    bool settingsConverted = false;
    QString cause;     // what failed, in the system's words, when the outcome is CreationFailed
    QString ownership; // why the new file lacks the old one's owner and group, when it does
    std::vector<AskedQuestion> questions;

    // Nothing of the kind reached the version 6 folder (an error, a stop, a failed replacement):
    // the rows that went into the new file are not there.
    void discard();
};

struct KindReport
{
    QString fileName; // "System.db"
    KindWords words;
    bool targetExisted = false;
    qint64 milliseconds = -1;      // the kind's work, without the time its questions waited
    qint64 waitedMilliseconds = 0; // for the operator's answers
    QString error;                 // when outcome is Failed
    KindResult result;
};

// Which run a report tells of: when, by which program, on which computer and for whom.
struct RunHead
{
    QDateTime started; // local time, with its offset from UTC
    QString program;   // "Tablewright 6 Import Utility 6.02"
    QString computer;
    QString user;

    // This run's, starting now.
    static RunHead now();
};

struct ImportReport
{
    RunHead head;
    bool dryRun = false;
    QString v5Folder; // as the run takes them: trimmed, without a trailing delimiter
    QString v6Folder;
    QString v5FolderAbsolute; // the same folders in full, as the system's own paths
    QString v6FolderAbsolute;
    RunEnd ended = RunEnd::FolderCheck;
    QString error;   // when ended is Failed
    QString refusal; // why the caller refused the version 6 folder, which ended the run there
    std::vector<AskedQuestion> questions; // the run's own, before the kinds
    std::vector<KindReport> kinds;
    // What a dry run cannot check by building elsewhere: the room on the version 6 disk. Its
    // estimate is the version 5 files' bytes, with their journals and logs (which the real run
    // also copies there), against the bytes free; -1 when not estimated.
    qint64 roomNeeded = -1;
    qint64 roomFree = -1;
};

// The chosen kinds that did not arrive, whatever kept them.
qsizetype kindsNotImported(const ImportReport &report);

// True when some of the kind's data did not arrive as it was read: rows skipped, values changed on
// the way to text, characters of a settings file replaced or its odd last byte dropped.
bool kindLostData(const KindResult &result);

// True when the operator should look at the kind: it arrived with rows skipped, values changed,
// characters replaced or its old owner lost, or something other than the operator's own No or
// stop kept it from arriving (a missing file, a database in use, an error). The kinds whose
// summary line warns.
bool kindNeedsAttention(const KindReport &kind);

// The outcome in words: "imported", "NOT found", ... ("would be imported" in a dry run).
QString outcomeText(KindOutcome outcome, bool dryRun);
QString runEndText(const ImportReport &report);
