#include "importrun/ImportRun.h"
#include "importrun/RunSummary.h"
#include "core/Files.h"
#include "report/RunReport.h"
#include "DbFixtures.h"
#include "ScriptedMessages.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestImportRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void trimFolderText_data();
    void trimFolderText();
    void unhandledErrorText_data();
    void unhandledErrorText();
    void applicationTitle_data();
    void applicationTitle();

    void folderChecks_data();
    void folderChecks();
    void callerRefusesTheVersion6Folder();
    void summaryOfEveryKind();
    void summaryLines_data();
    void summaryLines();
    void planOfTheRun();
    void noKindTicked();
    void errorFromImporterEndsRun();

private:
    // "$T" in a folder text stands for the temporary root.
    QString expand(QString text) const { return text.replace(QStringLiteral("$T"), m_dir->path()); }

    // Replaced by init() before each test function and each data row. The _data functions run
    // before that init(), so they cannot use this path and write "$T" instead.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A default-constructed set has no kind ticked; set() without an argument ticks them all.
static ImportKindSet allKinds()
{
    return ImportKindSet().set();
}

void TestImportRun::init()
{
    // The new folder is made before the assignment destroys the old one, which removes the old
    // tree from the disk, so the two can never share a path.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both version folders exist but are empty. Names such as "made", "new" and "nov5" are absent
    // until a test or a run creates them.
    QDir(m_dir->path()).mkpath(QStringLiteral("v5"));
    QDir(m_dir->path()).mkpath(QStringLiteral("v6"));
}

// "trimmed" is what is expected of the typed text, and "dropped" is what is expected after a
// trailing delimiter is then taken off "trimmed".
void TestImportRun::trimFolderText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("dropped");

    QTest::newRow("clean") << "/srv/v5"
                           << "/srv/v5"
                           << "/srv/v5";
    QTest::newRow("blanks and controls") << " \t/srv/v5\r\n "
                                         << "/srv/v5"
                                         << "/srv/v5";
    QTest::newRow("inner blanks stay") << " /srv/my v5 "
                                       << "/srv/my v5"
                                       << "/srv/my v5";
    // QString::trimmed() would strip U+00A0, since Qt counts it as a space. This row fails if the
    // trimming is ever handed to that function.
    QTest::newRow("no-break space stays") << "\u00A0/srv\u00A0"
                                          << "\u00A0/srv\u00A0"
                                          << "\u00A0/srv\u00A0";
    // The system's delimiter: a backslash on Windows.
    const QString d = Platform::pathDelimiter;
    // Trimming alone leaves the delimiter in place; only the second step removes it.
    QTest::newRow("one delimiter dropped") << "/srv/v5" + d << "/srv/v5" + d << "/srv/v5";
    // At most one delimiter goes: with a slash, "/srv/v5//" becomes "/srv/v5/", not "/srv/v5".
    QTest::newRow("second delimiter kept")
        << "/srv/v5" + d + d << "/srv/v5" + d + d << "/srv/v5" + d;
#ifdef Q_OS_WIN
    QTest::newRow("a slash is a delimiter too") << "C:/srv/v5/"
                                                << "C:/srv/v5/"
                                                << "C:/srv/v5";
#endif
    QTest::newRow("only blanks") << " \t "
                                 << ""
                                 << "";
}

void TestImportRun::trimFolderText()
{
    QFETCH(QString, typed);
    QFETCH(QString, trimmed);
    QFETCH(QString, dropped);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::trimFolderText(typed), trimmed);
    // Starts from the expected trimmed text, not from the result above, so each function is judged
    // on its own input.
    QCOMPARE(dropTrailingDelimiter(trimmed), dropped);
}

// The rows fix the rule by the last character: a letter or digit gets a full stop, any other
// ending in the table is left as it is, and an empty message stays empty instead of becoming a
// lone stop.
void TestImportRun::unhandledErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "Stream write error"
                            << "Stream write error.";
    QTest::newRow("digit") << "code 5"
                           << "code 5.";
    QTest::newRow("full stop") << "SQLite3 error: database is not connected."
                               << "SQLite3 error: database is not connected.";
    QTest::newRow("parenthesis") << "failed (x)"
                                 << "failed (x)";
    QTest::newRow("quotation mark") << "Invalid data type for 'DataFolder'"
                                    << "Invalid data type for 'DataFolder'";
    QTest::newRow("empty") << ""
                           << "";
}

void TestImportRun::unhandledErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(::unhandledErrorText(message), shown);
}

// The title is the last path component up to its first dot, with the first character kept and the
// rest in lower case: "TW6Import.exe" gives "Tw6import", while "tw6import" keeps its small t.
void TestImportRun::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("posix") << "/usr/bin/tw6import"
                           << "tw6import";
    // Not limited to Windows builds, so a backslash has to count as a path separator on each
    // system.
    QTest::newRow("windows") << "C:\\Tools\\TW6Import.exe"
                             << "Tw6import";
    QTest::newRow("two dots") << "/opt/My.Tool.bin"
                              << "My";
}

void TestImportRun::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

// "answers" are the scripted replies to the boxes, "boxes" the full list of texts expected in
// order, "started" whether the run got past the folder checks, and "mustExist" a folder to look
// for afterwards, or empty for none.
void TestImportRun::folderChecks_data()
{
    QTest::addColumn<QString>("v5");
    QTest::addColumn<QString>("v6");
    QTest::addColumn<QList<MessageResult>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("mustExist");

    const QList<MessageResult> none;
    const QList<MessageResult> yes{MessageResult::Yes};
    const QStringList blank{"Error: Data folder paths cannot be blank"};
    const QString same = "Error: Version 6 data folder cannot be the same as the version 5 data "
                         "folder.";

    QTest::newRow("both empty") << ""
                                << "" << none << blank << false << "";
    // The version 5 text is blank only after trimming, and one blank path is enough to refuse
    // although the version 6 folder is fine.
    QTest::newRow("blanks only") << " \t"
                                 << "$T/v6" << none << blank << false << "";
    // "  $T/v5/ " is trimmed to "$T/v5/" and then loses its delimiter, which makes it equal to the
    // other text.
    QTest::newRow("same after trim and delimiter")
        << "  $T/v5/ "
        << "$T/v5" << none << QStringList{same} << false << "";
    // Not the same text, but the same folder, which the identity check catches.
    QTest::newRow("two delimiters are not one")
        << "$T/v5//"
        << "$T/v5" << none << QStringList{same} << false << "";
    // Only one of the two slashes is dropped. The remaining "$T/v5/" still names the existing
    // folder, so the run starts without a box.
    QTest::newRow("one delimiter kept") << "$T/v5//"
                                        << "$T/v6" << none << QStringList{} << true << "";
    // The two texts differ and both folders exist, so only a comparison that follows the link can
    // see that they are one folder.
    QTest::newRow("same folder through a link")
        << "$T/v5"
        << "$T/link" << none << QStringList{same} << false << "";
    // Version 5 is checked first and its error ends the checks: there is no second box offering to
    // create the version 6 folder.
    QTest::newRow("v5 missing, v6 missing too")
        << "$T/nov5"
        << "$T/nov6" << none << QStringList{"Error: Version 5 data folder does not exist:\r$T/nov5"}
        << false << "";
    // No answer is scripted for the confirmation, and the row expects that to count as declining:
    // the run does not start.
    QTest::newRow("v6 missing, declined")
        << "$T/v5"
        << "$T/new/v6" << none
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/new/v6\r\rWould you "
                       "like to create it now?"}
        << false << "";
    // Neither a, a/b nor a/b/c exists, so creating the folder has to create its parents too. The
    // trailing delimiter is already gone from the path shown in the question.
    QTest::newRow("v6 missing, created with parents")
        << "$T/v5"
        << "$T/a/b/c" + QString(Platform::pathDelimiter) << yes
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/a/b/c\r\rWould you "
                       "like to create it now?"}
        << true << "$T/a/b/c";
    // The system's own words for a path that goes through a file.
#ifdef Q_OS_WIN
    const QString throughAFile = "Directory name invalid.";
#else
    const QString throughAFile = "Not a directory.";
#endif
    // "$T/file" is a plain file, so creation fails after the Yes. Both boxes are expected, the
    // question first and then the error with the system's reason on its last line.
    QTest::newRow("v6 cannot be created")
        << "$T/v5"
        << "$T/file/v6" << yes
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/file/v6\r\rWould you "
                       "like to create it now?",
                       "Error: Error creating folder path:\r$T/file/v6\r" + throughAFile}
        << false << "";
}

void TestImportRun::folderChecks()
{
    QFETCH(QString, v5);
    QFETCH(QString, v6);
    QFETCH(QList<MessageResult>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, started);
    QFETCH(QString, mustExist);

    if (v6 == "$T/link")
        POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");
    QFile::link(m_dir->filePath(QStringLiteral("v5")), m_dir->filePath(QStringLiteral("link")));
    // An empty plain file, there for the row whose version 6 path leads through it.
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("file")), {}));

    ScriptedMessages messages;
    messages.answers = answers;
    ImportReport report;
    // With no kind ticked, a run that passes the checks shows no summary box, so the boxes
    // compared below come from the folder checks alone.
    runImport({expand(v5), expand(v6), ImportKindSet()}, messages, report);

    for (QString &box : boxes)
        box = expand(box);
    // The whole list is compared, so a missing, extra or reordered box fails the row.
    QCOMPARE(messages.boxes, boxes);
    QCOMPARE(report.ended != RunEnd::FolderCheck, started);
    // A run that starts sets the status once and clears it at the end; one refused by the folder
    // checks must not touch it at all.
    QCOMPARE(messages.statusHistory, started ? QStringList({"!Importing...", ""}) : QStringList());
    if (!mustExist.isEmpty())
        QVERIFY(Platform::folderExists(expand(mustExist)));
    // Only the declined row names a path under "new". Declining must not leave even the parent
    // folder behind.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("new"))));
}

// The caller's last word on the version 6 folder (its report file is one of the folder's files)
// comes once the folder exists, created by the run: a refusal ends the run before anything is
// written there, the lock included.
void TestImportRun::callerRefusesTheVersion6Folder()
{
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    ImportRequest request{m_dir->filePath("v5"), m_dir->filePath("made"), allKinds()};
    QStringList asked;
    // Returning a text that is not empty refuses the folder. The list is captured by reference, so
    // it has to outlive the run.
    request.checkVersion6Folder = [&asked](const QString &v6Folder) {
        asked << v6Folder;
        return QStringLiteral("refused");
    };
    ImportReport report;
    runImport(request, messages, report);
    // One entry means the caller was asked exactly once, with the folder's full path.
    QCOMPARE(asked, QStringList(m_dir->filePath("made")));
    QCOMPARE(report.refusal, QStringLiteral("refused"));
    QCOMPARE(report.ended, RunEnd::FolderCheck);
    QCOMPARE(messages.statusHistory, QStringList());
    // The created folder stays, but empty. Hidden and system entries are included in the filter
    // because a file whose name starts with a dot would otherwise go unnoticed on POSIX systems.
    QVERIFY(QDir(m_dir->filePath("made"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// The version 5 folder is empty, so none of the eight kinds can arrive, yet each still gets its
// line. The wording differs by group: the first four say "NOT imported", the last four "NOT
// found/imported".
void TestImportRun::summaryOfEveryKind()
{
    ScriptedMessages messages;
    ImportReport report;
    runImport({m_dir->filePath("v5"), m_dir->filePath("v6"), allKinds()}, messages, report);

    const QString summary = "System settings NOT imported\r\n"
                            "Language settings NOT imported\r\n"
                            "Accounts NOT imported\r\n"
                            "Player Notes NOT imported\r\n"
                            "Ring game settings NOT found/imported\r\n"
                            "Tournament settings NOT found/imported\r\n"
                            "Buddy list settings NOT found/imported\r\n"
                            "Blacklist settings NOT found/imported\r\n";
    // Only the last box is compared, as the run may show others before the summary.
    QCOMPARE(messages.boxes.last(), QStringLiteral("Information: ") + summary);
    QCOMPARE(kindsNotImported(report), 8);
    QCOMPARE(messages.statusText, QString());
}

void TestImportRun::summaryLines_data()
{
    // A kind: "File=outcome", then what did not arrive: "Table:skipped", "replaced:count",
    // "changed:count", "odd" or "owner".
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("summary"); // lines joined by "|"
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("dataLost"); // some data did not arrive as it was read

    // A kind that did not arrive for want of its file is worth a warning; one the operator
    // declined is not.
    QTest::newRow("completed") << QStringList{"System.db=imported", "RingGames.xml=notfound"}
                               << false << false
                               << "System settings imported|Ring game settings NOT found/imported"
                               << true << false;
    QTest::newRow("declined") << QStringList{"System.db=imported", "RingGames.xml=declined"}
                              << false << false
                              << "System settings imported|Ring game settings NOT found/imported"
                              << false << false;
    // Covers singular and plural wording, "1 text" against "3 players". A count of zero, as in
    // "Notes:0", adds nothing to the line.
    QTest::newRow("skipped rows")
        << QStringList{"Language.db=imported Language:1", "Accounts.db=imported House:1 Players:3",
                       "PlayerNotes.db=imported Notes:0"}
        << false << false
        << "Language settings imported: 1 text skipped (repeated names), see details|Accounts "
           "imported: 1 house value skipped (repeated names), 3 players skipped (repeated names), "
           "see details|Player Notes imported"
        << true << true;
    QTest::newRow("skipped notes, replaced characters")
        << QStringList{"PlayerNotes.db=imported Notes:2", "RingGames.xml=imported replaced:1",
                       "Blacklist.xml=imported replaced:0"}
        << false << false
        << "Player Notes imported: 2 notes skipped (repeated author and subject), see "
           "details|Ring game settings imported: 1 unreadable character replaced by U+FFFD, see "
           "details|Blacklist settings imported"
        << true << true;
    // The 3 skipped notes are not mentioned and do not count as lost data, because the kind they
    // belong to did not arrive.
    QTest::newRow("stopped in a kind")
        << QStringList{"System.db=imported", "PlayerNotes.db=stopped Notes:3",
                       "RingGames.xml=notrunafterstop"}
        << true << false
        << "Import stopped by the operator at PlayerNotes.db|System settings imported|Player Notes "
           "NOT imported (stopped)|Ring game settings NOT imported (stopped)"
        << false << false;
    // No kind has the outcome "stopped" here, so the headline names no file.
    QTest::newRow("stopped between kinds")
        << QStringList{"RingGames.xml=declined", "Blacklist.xml=notrunafterstop"} << true << false
        << "Import stopped by the operator|Ring game settings NOT found/imported|Blacklist "
           "settings NOT imported (stopped)"
        << false << false;
    // A dry run changes the verbs to "would", but the skipped player still counts as a warning and
    // as data lost.
    QTest::newRow("dry run") << QStringList{"Accounts.db=imported Players:1",
                                            "Tournaments.xml=notfound"}
                             << false << true
                             << "Accounts would be imported: 1 player would be skipped (repeated "
                                "names), see details|Tournament settings would NOT be "
                                "found/imported"
                             << true << true;
    QTest::newRow("values changed on the way to text")
        << QStringList{"Accounts.db=imported changed:2", "RingGames.xml=imported odd"} << false
        << false
        << "Accounts imported: 2 values changed on the way to text (unreadable characters "
           "replaced by U+FFFD, or binary data read as text), see details|Ring game settings "
           "imported: its odd last byte dropped, see details"
        << true << true;
    // The pair is bytes needed, then bytes free: 3145728 is 3 * 1024 * 1024, shown as 3 MB, and
    // 1048576 is 1 MB. Too little room warns, but loses no data.
    QTest::newRow("dry run, disk too small")
        << QStringList{"System.db=imported", "room=3145728/1048576"} << false << true
        << "System settings would be imported|The version 6 disk may be too small (not checked by "
           "the dry run): the version 5 files take 3 MB, and 1 MB are free there"
        << true << false;
    // The same figures swapped: enough room adds no line and no warning.
    QTest::newRow("dry run, room enough")
        << QStringList{"System.db=imported", "room=1048576/3145728"} << false << true
        << "System settings would be imported" << false << false;
    QTest::newRow("dry run stopped")
        << QStringList{"Accounts.db=stopped"} << true << true
        << "Dry run stopped by the operator at Accounts.db|Accounts would NOT be imported (stopped)"
        << false << false;
    // The kind an error came in failed; the kinds after it never ran.
    QTest::newRow("error in a kind")
        << QStringList{"System.db=imported", "Accounts.db=failed", "RingGames.xml=notrunaftererror"}
        << false << false
        << "System settings imported|Accounts NOT imported (error)|Ring game settings NOT imported "
           "(not run: an error ended the import)"
        << true << false;
    QTest::newRow("dry run, error in a kind")
        << QStringList{"Accounts.db=failed", "RingGames.xml=notrunaftererror"} << false << true
        << "Accounts would NOT be imported (error)|Ring game settings would NOT be imported (not "
           "run: an error ended the dry run)"
        << true << false;
    // Imported whole, but without its old owner: worth a warning, and no data lost.
    QTest::newRow("owner not kept")
        << QStringList{"System.db=imported owner"} << false << false
        << "System settings imported: \"/v6/System.db\" now belongs to nobody:nogroup, see details"
        << true << false;
    // No kinds give an empty text, without even a line break.
    QTest::newRow("nothing chosen") << QStringList{} << false << false << "" << false << false;
}

// The summary is made from the run's report: a line per kind, and what did not arrive.
void TestImportRun::summaryLines()
{
    QFETCH(QStringList, kinds);
    QFETCH(bool, stopped);
    QFETCH(bool, dryRun);
    QFETCH(QString, summary);
    QFETCH(bool, warns);
    QFETCH(bool, dataLost);

    // The words used in the rows. An unknown word would not fail here: value() returns a default
    // outcome for it, so a new outcome needs its entry in this map.
    const QMap<QString, KindOutcome> outcomes{{"imported", KindOutcome::Imported},
                                              {"notfound", KindOutcome::NotFound},
                                              {"declined", KindOutcome::Declined},
                                              {"stopped", KindOutcome::Stopped},
                                              {"notrunafterstop", KindOutcome::NotRunAfterStop},
                                              {"failed", KindOutcome::Failed},
                                              {"notrunaftererror", KindOutcome::NotRunAfterError}};
    ImportReport report;
    report.dryRun = dryRun;
    // The rows with an error also carry Completed, so their wording has to come from the outcomes
    // of the kinds.
    report.ended = stopped ? RunEnd::Stopped : RunEnd::Completed;
    for (const QString &kind : kinds) {
        // "Language.db=imported Language:1" splits into the head "Language.db" and "imported",
        // leaving "Language:1" as the only loss.
        QStringList parts = kind.split(' ');
        const QStringList head = parts.takeFirst().split('=');
        // A "room" entry describes the run and not a kind, so it is handled before a kind is
        // added; otherwise it would end up as a line of its own.
        if (head[0] == "room") { // a dry run's estimate: needed/free
            report.roomNeeded = head[1].section('/', 0, 0).toLongLong();
            report.roomFree = head[1].section('/', 1, 1).toLongLong();
            continue;
        }
        KindReport &entry = report.kinds.emplace_back();
        entry.fileName = head[0];
        entry.result.outcome = outcomes.value(head[1]);
        // The words a run takes from the kind's row.
        const KindSpec *row = nullptr;
        for (const KindSpec &kind : importKinds) {
            if (entry.fileName == QLatin1String(kind.fileName))
                row = &kind;
        }
        // Ends the test when no row has this file name, before the pointer is used below.
        QVERIFY(row);
        entry.words = row->words;
        for (const QString &part : parts) {
            const QStringList loss = part.split(':');
            if (loss[0] == "replaced") {
                // Set even for "replaced:0", which stands for a converted settings file with
                // nothing to report.
                entry.result.settingsConverted = true;
                entry.result.settings.replaced = loss[1].toLongLong();
            } else if (loss[0] == "odd") {
                // "odd" and "owner" have no colon, so their split has a single part and loss[1]
                // must not be read in these branches.
                entry.result.settingsConverted = true;
                entry.result.settings.oddByteDropped = true;
            } else if (loss[0] == "owner") {
                entry.result.ownership
                    = "\"/v6/" + entry.fileName + "\" now belongs to nobody:nogroup";
            } else if (loss[0] == "changed") {
                TableReport &table = entry.result.tables.emplace_back();
                table.name = "Players";
                table.changedValues = loss[1].toLongLong();
            } else {
                // Any word not matched above is taken as a table name, with its skipped count
                // after the colon.
                TableReport &table = entry.result.tables.emplace_back();
                table.name = loss[0];
                table.skipped = loss[1].toLongLong();
                // std::get throws if the plan is not of the database form, so table losses can be
                // written only for the .db kinds. The plan returned by the call lives until the
                // loop ends, because the loop holds a reference to its member.
                for (const CopyPhase &phase : std::get<DbPlan (*)()>(row->plan)().phases) {
                    if (phase.table == table.name)
                        table.words = phase.words;
                }
            }
        }
    }
    // Each line ends in CR LF, the last one included: "a|b" stands for "a\r\nb\r\n". An empty
    // summary is compared as it is, since splitting and joining it would yield a lone line break.
    QCOMPARE(runSummary(report, "see details"),
             summary.isEmpty() ? summary : summary.split('|').join("\r\n") + "\r\n");
    QCOMPARE(summaryWarns(report), warns);
    QCOMPARE(::dataLost(report), dataLost);
}

// What the front ends measure the whole run by, before its first kind: the ticked kinds in order,
// each with its version 5 file's size, a settings file's at a quarter; what is no file weighs
// nothing.
void TestImportRun::planOfTheRun()
{
    // Both hooks write to one list, so the comparison also proves that the plan comes once and
    // before the first kind.
    class Recorder : public ScriptedMessages
    {
    public:
        QStringList calls;
        void startRun(const std::vector<PlannedKind> &kinds) override
        {
            QStringList sizes;
            for (const PlannedKind &kind : kinds)
                sizes << kind.fileName + "=" + QString::number(kind.work);
            calls << "run " + sizes.join(' ');
        }
        void startKind(const QString &fileName, int number, int count) override
        {
            calls << QString("kind %1 %2 of %3").arg(fileName).arg(number).arg(count);
        }
    };
    // 8 bytes, so a quarter is 2; the blacklist below has 12 bytes and weighs 3.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), "<rings/>"));
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/Blacklist.xml"), "<blacklist/>"));
    // A database counts at its full size: the 8192 expected below is two SQLite pages of 4096
    // bytes, one for the schema and one for the table.
    DbFixtures::createDatabase(m_dir->filePath("v5/Language.db"),
                               "CREATE TABLE Language (Property, Value);");
    // A folder under the name of a settings file: it exists but is no file, so it must weigh 0
    // whatever size the system gives for it. BuddyLists.xml is absent and weighs 0 as well.
    QVERIFY(QDir().mkpath(m_dir->filePath("v5/Tournaments.xml")));
    ImportKindSet ticked;
    // The names have to be known ones, because the result of kindNamed is dereferenced directly.
    for (const char *name : {"language", "ring", "tournaments", "buddy", "blacklist"})
        ticked.set(kindIndex(*kindNamed(name)));
    Recorder messages;
    ImportReport report;
    runImport({m_dir->filePath("v5"), m_dir->filePath("v6"), ticked}, messages, report);
    // Kinds that weigh nothing are still announced and numbered, so the count runs to 5 of 5.
    QCOMPARE(messages.calls,
             QStringList({"run Language.db=8192 RingGames.xml=2 Tournaments.xml=0 BuddyLists.xml=0 "
                          "Blacklist.xml=3",
                          "kind Language.db 1 of 5", "kind RingGames.xml 2 of 5",
                          "kind Tournaments.xml 3 of 5", "kind BuddyLists.xml 4 of 5",
                          "kind Blacklist.xml 5 of 5"}));
}

void TestImportRun::noKindTicked()
{
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    ImportReport report;
    runImport({m_dir->filePath("v5"), m_dir->filePath("made"), ImportKindSet()}, messages, report);
    QVERIFY(report.ended != RunEnd::FolderCheck);
    QCOMPARE(messages.boxes.size(), 1); // the confirmation; no summary box
    // Agreeing to the question creates the folder even though there is nothing to import into it.
    QVERIFY(QFileInfo(m_dir->filePath("made")).isDir());
    QCOMPARE(messages.statusHistory, QStringList({"!Importing...", ""}));
}

void TestImportRun::errorFromImporterEndsRun()
{
    POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");
    // The version 5 file is a link to its own version 6 target: refused, an error that ends the
    // run.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/RingGames.xml"), "<Ring/>"));
    QVERIFY(QFile::link(m_dir->filePath("v6/RingGames.xml"), m_dir->filePath("v5/RingGames.xml")));

    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    // An exception of another type is not caught here and would leave the test function.
    try {
        ImportReport report;
        runImport({m_dir->filePath("v5"), m_dir->filePath("v6"), allKinds()}, messages, report);
        // Reached only if runImport returns normally; QFAIL then ends the test, so the checks
        // after the catch block run only when the error was caught.
        QFAIL("the error did not leave the run");
    } catch (const EFileError &error) {
        QVERIFY2(error.message().startsWith("Cannot import \"" + m_dir->filePath("v5")
                                            + Platform::pathDelimiter + "RingGames.xml"),
                 qPrintable(error.message()));
    }
    // Unlike a run that completes, one ended by an error leaves its status standing, with the name
    // of the file it ended at.
    QCOMPARE(messages.statusText, QStringLiteral("Stopped by an error in RingGames.xml"));
    // The error must leave the run before the summary box. last() needs a list that is not empty,
    // so at least one box has to have been shown by then.
    QVERIFY(!messages.boxes.last().startsWith(QStringLiteral("Information")));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImportRun)
#include "TestImportRun.moc"
