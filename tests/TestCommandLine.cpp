#include "CliRunner.h"
#include "DbFixtures.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include "core/Files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the command line with a pseudo-terminal as its controlling terminal, standard input and
// standard error, typing the input once the first question waits; standard output is a pipe.
static CliRun runOnTerminal(const QStringList &arguments, const QByteArray &typed)
{
    static const char *const typist = R"(
import fcntl, os, pty, subprocess, sys, termios
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[2:], stdin=slave, stderr=slave, stdout=subprocess.PIPE,
                         start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(slave)
shown = b""
while b"[y/N]" not in shown:
    shown += os.read(master, 4096)
os.write(master, sys.argv[1].encode())
out = child.stdout.read()
status = child.wait()
try:
    while os.read(master, 4096):
        pass
except OSError:
    pass
sys.stdout.buffer.write(out)
sys.exit(status)
)";
    return runCommand("python3", QStringList{"-c", typist, QString::fromUtf8(typed), CLI_EXECUTABLE}
                                     + arguments);
}

// tw6import-cli end to end: the real executable on real temporary folders.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void contract_data();
    void contract();
    void helpFitsEightyColumns();
    void importsSettingsFiles();
    void importsSystemDatabase();
    void importsSampleFolder();
    void progressOnlyOnTerminal_data();
    void progressOnlyOnTerminal();
    void answersTypedOnTerminal_data();
    void answersTypedOnTerminal();
    void argumentsAsTyped_data();
    void argumentsAsTyped();
    void closedStandardOutput_data();
    void closedStandardOutput();
    void foldersThatLookLikeUris_data();
    void foldersThatLookLikeUris();
    void namesUnderLocales_data();
    void namesUnderLocales();
    void reportAndDryRun_data();
    void reportAndDryRun();

private:
    using Run = CliRun;
    static Run run(const QStringList &arguments) { return runCli(arguments); }
    // $T: the temporary folder as Qt writes it ('/' on every system); $W: the same with the
    // system's delimiter.
    QString expand(QString text) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

QString TestCommandLine::expand(QString text) const
{
    return text.replace("$T", m_dir->path()).replace("$W", QDir::toNativeSeparators(m_dir->path()));
}

void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("v5");
    QDir(m_dir->path()).mkpath("v6");
}

void TestCommandLine::contract_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // "*" at the end: the rest is not compared
    // Typed at the first question on a terminal, which then takes the messages; empty: no terminal.
    QTest::addColumn<QByteArray>("typed");

    // GNU's form: program, package in parentheses, version.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "tw6import-cli (Tablewright 6 Import Utility) 6.02\n"
                             << "" << QByteArray();
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: tw6import-cli*"
                          << "" << QByteArray();
    QTest::newRow("no folders") << QStringList{} << 2 << ""
                                << "tw6import-cli: *" << QByteArray();
    QTest::newRow("unknown kind") << QStringList{"--only", "ring,poker", "$T/v5", "$T/v6"} << 2
                                  << ""
                                  << "tw6import-cli: unknown kind 'poker'*" << QByteArray();
    QTest::newRow("yes and no") << QStringList{"--yes", "--no", "$T/v5", "$T/v6"} << 2 << ""
                                << "tw6import-cli: *" << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--force", "$T/v5", "$T/v6"} << 2 << ""
                                    << "tw6import-cli: *" << QByteArray();
    QTest::newRow("blank") << QStringList{" ", "$T/v6"} << 3 << ""
                           << "Error: Data folder paths cannot be blank\n"
                           << QByteArray();
    QTest::newRow("v5 missing") << QStringList{"$T/none", "$T/v6"} << 3 << ""
                                << "tw6import-cli: Error: Version 5 data folder does not exist:\n"
                                   "$T/none\n"
                                << QByteArray();
    // A message of several lines names the program on its first; a question asked where no one
    // can answer says how it was answered. Standard input is the null device here (NUL on
    // Windows, a character device that is no console): no terminal.
    QTest::newRow("creation not confirmed")
        << QStringList{"$T/v5", "$T/new"} << 3 << ""
        << "tw6import-cli: Confirm: Version 6 data folder does not exist:\n$T/new\n\nWould you "
           "like to create it now?\n(no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("overwrite not confirmed")
        << QStringList{"--only", "buddy", "$T/v5", "$T/v6"} << 1
        << "Buddy list settings NOT found/imported\n"
        << "Warning: WARNING: BuddyLists.xml file already exists in destination folder. Do you "
           "want to overwrite it?\n(no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("nothing found")
        << QStringList{"--only", "RING,blacklist", "$T/v5", "$T/v6"} << 1
        << "Ring game settings NOT found/imported\nBlacklist settings NOT found/imported\n"
        << "" << QByteArray();
    // What did not arrive is told on the kind's line, not only in the report.
    QTest::newRow("rows skipped") << QStringList{"--only", "language", "$T/v5", "$T/v6"} << 0
                                  << "Language settings imported: 1 text skipped (repeated "
                                     "names), see details\n"
                                  << "" << QByteArray();
    QTest::newRow("error ends the run")
        << QStringList{"--yes", "--only", "buddy,blacklist", "$T/v5", "$T/v6"} << 4
        << "Buddy list settings NOT imported (error)\nBlacklist settings NOT imported (error)\n"
        << "Warning: WARNING: BuddyLists.xml file already exists in destination folder. Do you "
           "want to overwrite it?\ntw6import-cli: Cannot import \"$T/v5/BuddyLists.xml\": it is a "
           "link to \"$T/v6/BuddyLists.xml\", which the import would replace. Copy the version 5 "
           "file there first.\nThis error ended the import in BuddyLists.xml; the kinds after it "
           "were not imported.\n"
        << QByteArray();
#ifdef Q_OS_WIN
    // Windows' own ways: "/?" asks for help; "C:\Data\" "C:\TW6" reaches the program as one
    // argument, C:\Data" C:\TW6, and the message tells how to type it.
    QTest::newRow("/?") << QStringList{"/?"} << 0 << "Usage: tw6import-cli*"
                        << "" << QByteArray();
    QTest::newRow("backslash before the closing quote")
        << QStringList{"--yes", "$W\\v5\" $W\\v6"} << 2 << ""
        << "tw6import-cli: the argument '$W\\v5\" $W\\v6' holds a quotation mark, which no "
           "path can: Windows reads \\\" as one. Drop the backslash before the closing quote "
           "(\"C:\\Data\" rather than \"C:\\Data\\\")\nTry 'tw6import-cli --help'.\n"
        << QByteArray();
    QTest::newRow("report path with a quotation mark")
        << QStringList{"--report", "$W\\r.txt\"", "$W\\v5", "$W\\v6"} << 2 << ""
        << "tw6import-cli: the argument '$W\\r.txt\"' holds a quotation mark*" << QByteArray();
#else
    QTest::newRow("/? is a folder") << QStringList{"/?"} << 2 << ""
                                    << "tw6import-cli: expected two folders*" << QByteArray();
#endif
    // Ctrl-C at the question: the kind asked about and the later ones say that a stop kept them.
    QTest::newRow("stopped at a question")
        << QStringList{"--only", "buddy,blacklist", "$T/v5", "$T/v6"} << 130
        << "Import stopped by the operator at BuddyLists.xml\nBuddy list settings NOT imported "
           "(stopped)\nBlacklist settings NOT imported (stopped)\n"
        << "" << QByteArray("\x03");
}

void TestCommandLine::contract()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, typed);

    // The version 5 file is a link to its own version 6 target in "error ends the run": refused,
    // an error that ends the run. Elsewhere it is a file of its own, which asks before it replaces
    // the old one.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/BuddyLists.xml"), "<old/>"));
    if (QByteArray(QTest::currentDataTag()) == "error ends the run") {
        POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");
        QVERIFY(QFile::link(m_dir->filePath("v6/BuddyLists.xml"),
                            m_dir->filePath("v5/BuddyLists.xml")));
    } else {
        QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/BuddyLists.xml"), "<new/>"));
    }
    if (!typed.isEmpty())
        POSIX_ONLY("a pseudo-terminal to type at");
    DbFixtures::createDatabase(m_dir->filePath("v5/Language.db"),
                               "CREATE TABLE Language (Property, Value);"
                               "INSERT INTO Language VALUES ('LobbyCaption', 'Lobby'), "
                               "('LobbyCaption', 'Lobby again')");

    for (QString &argument : arguments)
        argument = expand(argument);
    const Run result = typed.isEmpty() ? run(arguments) : runOnTerminal(arguments, typed);
    QCOMPARE(result.status, status);
    for (auto [actual, expected] :
         {std::pair{result.out, expand(out)}, {result.err, expand(err)}}) {
        if (expected.endsWith('*'))
            QVERIFY2(actual.startsWith(expected.chopped(1)), qPrintable(actual));
        else
            QCOMPARE(actual, expected);
    }
}

void TestCommandLine::helpFitsEightyColumns()
{
    const Run result = run({"--help"});
    QCOMPARE(result.status, 0);
    for (const QString &line : result.out.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // Every exit status, and the stops in the system's own words.
    const QString text = result.out.simplified();
    for (const char *status : {"0 all imported", "1 some kind not imported", "2 usage error",
                               "3 stopped before importing", "4 an error ended the import"})
        QVERIFY2(text.contains(status), status);
#ifdef Q_OS_WIN
    for (const char *words : {"tw6import-cli --help | /? | --version", "130 when Ctrl+C",
                              "143 when Ctrl+Break", "129 when the console window was closed"})
        QVERIFY2(text.contains(words), words);
    QVERIFY(!text.contains("SIG"));
#else
    QVERIFY(text.contains("130, 143 or 129 when SIGINT, SIGTERM or SIGHUP"));
#endif
}

void TestCommandLine::importsSettingsFiles()
{
    for (const char *name : {"RingGames.xml", "Tournaments.xml"})
        QVERIFY(
            TestFiles::writeFile(m_dir->filePath("v5/") + name, "<BreakLevels>3</BreakLevels>\n"));
    const Run result = run({"--yes", "--only", "ring,tournaments,buddy", m_dir->filePath("v5"),
                            m_dir->filePath("v6/new")});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QString("Ring game settings imported\nTournament settings imported\n"
                                 "Buddy list settings NOT found/imported\n"));
    QCOMPARE(TestFiles::readFile(m_dir->filePath("v6/new/Tournaments.xml")),
             QByteArray("\xEF\xBB\xBF<BreakInterval>3</BreakInterval>\r\n"));
}

void TestCommandLine::importsSystemDatabase()
{
    DbFixtures::createDatabase(
        m_dir->filePath("v5/System.db"),
        "CREATE TABLE Settings (Property, Value);"
        "INSERT INTO Settings VALUES ('ServerName', 'Main room'), ('AdminPort', 8);");
    const Run result = run({"--only", "system", m_dir->filePath("v5"), m_dir->filePath("v6")});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, QString("System settings imported\n"));
    QCOMPARE(result.status, 0);
    QCOMPARE(DbFixtures::queryRows(m_dir->filePath("v6/System.db"), "SELECT * FROM Settings"),
             QStringList("ServerName|Main room"));

    const Run again = run({"--only", "system", m_dir->filePath("v5"), m_dir->filePath("v6")});
    QCOMPARE(again.status, 1); // the overwrite question is answered No without a terminal
    QCOMPARE(again.out, QString("System settings NOT imported\n"));
}

void TestCommandLine::importsSampleFolder()
{
    // The README's walk-through: build the sample version 5 folder, import all eight kinds.
    const QString v5 = m_dir->filePath("sample v5");
    QVERIFY(makeSampleFolder(v5));

    const Run result = run({"--yes", v5, m_dir->filePath("sample v6")});
    QCOMPARE(result.err,
             QString("tw6import-cli: Confirm: Version 6 data folder does not exist:\n"
                     + m_dir->filePath("sample v6") + "\n\nWould you like to create it now?\n"));
    QCOMPARE(result.out,
             QString("System settings imported\nLanguage settings imported\nAccounts imported\n"
                     "Player Notes imported\nRing game settings imported\nTournament settings "
                     "imported\nBuddy list settings imported\nBlacklist settings imported\n"));
    QCOMPARE(result.status, 0);
    QCOMPARE(DbFixtures::queryRows(m_dir->filePath("sample v6/Accounts.db"),
                                   "SELECT Player, Balance, Balance2 FROM Players ORDER BY rowid"),
             QStringList({"Ann|2500|0", QString::fromUtf8("Jürgen|980|0")}));
}

void TestCommandLine::progressOnlyOnTerminal_data()
{
    QTest::addColumn<QString>("term"); // empty: TERM unset
    QTest::addColumn<QString>("wipe"); // a pattern: how the last progress line is wiped

    QTest::newRow("xterm") << "xterm"
                           << "%\r\033\\[K";
    // A terminal that knows no escape codes gets the line overwritten with spaces.
    QTest::newRow("dumb") << "dumb"
                          << "% *\r *\r";
    QTest::newRow("TERM unset") << ""
                                << "% *\r *\r";
}

void TestCommandLine::progressOnlyOnTerminal()
{
    QFETCH(QString, term);
    QFETCH(QString, wipe);

    DbFixtures::createDatabase(
        m_dir->filePath("v5/PlayerNotes.db"),
        "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO Notes SELECT 'A', 'S' || i, 1, 'Yes', 'note' FROM n;");
    const QStringList arguments{"--only", "notes", m_dir->filePath("v5"), m_dir->filePath("v6")};

    const Run piped = run(arguments);
    QCOMPARE(piped.err, QString()); // not a terminal: nothing beyond the contract
    QCOMPARE(piped.out, QString("Player Notes imported\n"));

    // On a terminal (script gives the program one) the count appears and is wiped at the end.
    POSIX_ONLY("script and a POSIX terminal");
    QFile::remove(m_dir->filePath("v6/PlayerNotes.db"));
    QStringList quoted;
    for (const QString &argument : QStringList{CLI_EXECUTABLE} + arguments)
        quoted << "'" + argument + "'";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (term.isEmpty())
        environment.remove("TERM");
    else
        environment.insert("TERM", term);
    const Run onTerminal = runCommand("script", {"-qec", quoted.join(' ') + " 2>&1", "/dev/null"},
                                      QString(), environment);
    QCOMPARE(onTerminal.status, 0);
    // The kind, its place among the chosen kinds, and how far it has come of how many rows.
    QVERIFY2(onTerminal.out.contains(
                 QRegularExpression("PlayerNotes.db \\(kind 1 of 1\\): 0 of 20,?000 rows, 0%")),
             qPrintable(onTerminal.out));
    const QString summary = "Player Notes imported";
    QVERIFY2(
        onTerminal.out.contains(QRegularExpression(wipe + QRegularExpression::escape(summary))),
        qPrintable(onTerminal.out));
    QCOMPARE(onTerminal.out.contains('\033'), term == "xterm");
}

void TestCommandLine::answersTypedOnTerminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("out");

    // The second question is whether to overwrite Language.db.
    const QByteArray seventy
        = "no, keep it as it is, and do not replace anything at all here: yes it!";
    QTest::newRow("70 characters, then no")
        << seventy + "\nn\n"
        << "System settings NOT imported\nLanguage settings NOT imported\n";
    QTest::newRow("long yes, then no") << "y" + QByteArray(300, 'y') + "\nno\n"
                                       << "System settings imported\nLanguage settings NOT "
                                          "imported\n";
    QTest::newRow("end of input") << QByteArray("\x04")
                                  << "System settings NOT imported\nLanguage settings NOT "
                                     "imported\n";
}

void TestCommandLine::answersTypedOnTerminal()
{
    POSIX_ONLY("python3 and a POSIX pseudo-terminal");
    QFETCH(QByteArray, typed);
    QFETCH(QString, out);

    for (const char *name : {"System.db", "Language.db"}) {
        DbFixtures::createDatabase(m_dir->filePath("v5/") + name,
                                   "CREATE TABLE Settings (Property, Value);"
                                   "CREATE TABLE Language (Property, Value);");
        QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/") + name, "kept"));
    }
    const Run result = runOnTerminal(
        {"--only", "system,language", m_dir->filePath("v5"), m_dir->filePath("v6")}, typed);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, 1);
    QCOMPARE(TestFiles::readFile(m_dir->filePath("v6/Language.db")), QByteArray("kept"));
}

void TestCommandLine::argumentsAsTyped_data()
{
    QTest::addColumn<QByteArray>("v5");
    QTest::addColumn<QByteArray>("v6");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("imported"); // folder that received RingGames.xml, or empty

    // Relative to the temporary folder, where v5 and v6 exist and hold other files.
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBFv5") << QByteArray("v6") << 0 << ""
                                    << "v6";
    QTest::newRow("U+FEFF alone before the folder")
        << QByteArray("v5") << QByteArray("\xEF\xBB\xBFv6") << 0 << ""
        << QString(QChar(0xFEFF)) + "v6";
    QTest::newRow("non-ASCII letters")
        << QByteArray("v5") << QByteArray("v6-caf\xC3\xA9") << 0 << ""
        << "v6-caf\u00E9";
    QTest::newRow("byte not valid in the encoding")
        << QByteArray("v5") << QByteArray("v6-caf\xE9") << 2
        << "tw6import-cli: the argument 'v6-caf\\xE9' is not valid text in the system's "
           "encoding; it cannot be used exactly as typed\nTry 'tw6import-cli --help'.\n"
        << "";
    QTest::newRow("cut sequence")
        << QByteArray("v5\xE2\x82") << QByteArray("v6") << 2
        << "tw6import-cli: the argument 'v5\\xE2\\x82' is not valid text in the system's "
           "encoding; it cannot be used exactly as typed\nTry 'tw6import-cli --help'.\n"
        << "";
}

void TestCommandLine::argumentsAsTyped()
{
    POSIX_ONLY("python3 to pass raw bytes (Windows hands programs UTF-16 text)");
    QFETCH(QByteArray, v5);
    QFETCH(QByteArray, v6);
    QFETCH(int, status);
    QFETCH(QString, err);
    QFETCH(QString, imported);

    // The folder a mangled text would name holds a different file.
    const QString mark(QChar(0xFEFF)); // QString::fromUtf8 would drop it
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), "<other/>"));
    QVERIFY(QDir(m_dir->path()).mkpath(mark + "v5"));
    QVERIFY(TestFiles::writeFile(m_dir->filePath(mark + "v5/RingGames.xml"), "<typed/>"));
    if (v5.startsWith("\xEF\xBB\xBF"))
        QFile::remove(m_dir->filePath("v5/RingGames.xml"));
    const QStringList before
        = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Raw bytes as arguments: Python passes each one on exactly, given in hexadecimal.
    QStringList arguments{"-c",
                          "import os, sys\n"
                          "os.execv(sys.argv[1], [sys.argv[1]] + [bytes.fromhex(a) for a in "
                          "sys.argv[2:]])",
                          CLI_EXECUTABLE};
    for (const QByteArray &argument :
         {QByteArray("--yes"), QByteArray("--only"), QByteArray("ring"), v5, v6})
        arguments << QString::fromLatin1(argument.toHex());
    const Run result = runCommand("python3", arguments, m_dir->path());
    QVERIFY2(result.status == status, qPrintable(result.err));
    if (status == 2) {
        QCOMPARE(result.err, err);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        return;
    }
    QCOMPARE(result.out, QString("Ring game settings imported\n"));
    QCOMPARE(TestFiles::readFile(m_dir->filePath(imported + "/RingGames.xml")),
             v5 == "v5" ? QByteArray("\xEF\xBB\xBF<other/>\r\n")
                        : QByteArray("\xEF\xBB\xBF<typed/>\r\n"));
}

void TestCommandLine::closedStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");

    // The imports are done and their status earned: a summary that cannot be shown is reported,
    // but does not make a complete import look failed.
    QTest::newRow("summary after the imports")
        << QStringList{"--only", "ring", "$T/v5", "$T/v6"} << 0;
    QTest::newRow("summary after a kind NOT imported")
        << QStringList{"--only", "ring,buddy", "$T/v5", "$T/v6"} << 1;
    QTest::newRow("version") << QStringList{"--version"} << 4;
    QTest::newRow("help") << QStringList{"--help"} << 4;
}

void TestCommandLine::closedStandardOutput()
{
    POSIX_ONLY("python3 to close the reading end of a pipe");
    QFETCH(QStringList, arguments);
    QFETCH(int, status);

    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), "<r/>"));
    for (QString &argument : arguments)
        argument = expand(argument);
    // Standard output is a pipe whose reading end is closed before the program starts.
    const Run result
        = runCommand("python3", QStringList{"-c",
                                            "import os, subprocess, sys\n"
                                            "r, w = os.pipe()\n"
                                            "os.close(r)\n"
                                            "sys.exit(subprocess.run(sys.argv[1:], stdout=w)."
                                            "returncode % 256)",
                                            CLI_EXECUTABLE}
                                    + arguments);
    QCOMPARE(result.err, QString("tw6import-cli: Cannot write to standard output: Broken pipe.\n"));
    QCOMPARE(result.status, status);
    if (arguments.size() > 1)
        QVERIFY(QFile::exists(m_dir->filePath("v6/RingGames.xml")));
}

void TestCommandLine::foldersThatLookLikeUris_data()
{
    QTest::addColumn<QString>("v5");
    QTest::addColumn<QString>("v6");

    // Relative to the working directory, where plain folders v5 and v6 hold other files.
    QTest::newRow("file: prefix") << "file:v5"
                                  << "file:v6";
    QTest::newRow("in-memory options") << "file:v5"
                                       << "file:m?mode=memory&x=";
    QTest::newRow("URI that names v6") << "file:v5"
                                       << "file:./v6";
}

void TestCommandLine::foldersThatLookLikeUris()
{
    POSIX_ONLY("':' and '?' in file names");
    QFETCH(QString, v5);
    QFETCH(QString, v6);

    // Each folder is the one its text names as a path, read by nothing else.
    QVERIFY(QDir(m_dir->path()).mkpath(v5));
    DbFixtures::createDatabase(m_dir->filePath(v5 + "/System.db"),
                               "CREATE TABLE Settings (Property, Value);"
                               "INSERT INTO Settings VALUES ('ServerName', 'the folder typed');");
    DbFixtures::createDatabase(m_dir->filePath("v5/System.db"),
                               "CREATE TABLE Settings (Property, Value);"
                               "INSERT INTO Settings VALUES ('ServerName', 'another folder');");
    const Run result = runCli({"--yes", "--only", "system", v5, v6}, m_dir->path());
    QCOMPARE(result.err, "tw6import-cli: Confirm: Version 6 data folder does not exist:\n" + v6
                             + "\n\nWould you like to create it now?\n");
    QCOMPARE(result.out, QString("System settings imported\n"));
    QCOMPARE(result.status, 0);
    QVERIFY(QFile::exists(m_dir->filePath(v6 + "/System.db")));
    QCOMPARE(DbFixtures::queryRows(m_dir->filePath(v6 + "/System.db"), "SELECT * FROM Settings"),
             QStringList("ServerName|the folder typed"));
    QVERIFY(!QFile::exists(m_dir->filePath("v6/System.db")));
    QCOMPARE(QDir(m_dir->path()).entryList({"*.db"}, QDir::Files), QStringList());
}

void TestCommandLine::namesUnderLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");

    // Only letter case by the locale's rules joins two names: control and format characters,
    // width forms and compatibility letters keep them apart.
    const QString settings
        = "CREATE TABLE Settings (Property, Value); INSERT INTO Settings VALUES "
          "('adminport', 1), ('AdminPort' || char(1), 2), ('Admin' || char(173) || 'Port', 3), "
          "(char(65313) || 'dminPort', 4), ('ADMİNPORT', 5), ('ADMINPORT', 6), "
          "(char(8490) || 'Port', 7), ('Main' || char(383) || 'ax', 8), ('LOGRAKE', 9);";
    const QString settingsQuery = "SELECT hex(Property), Value FROM Settings ORDER BY rowid";
    const auto hex = [](const QString &text) {
        return text.toUtf8().toHex().toUpper();
    };
    const QStringList keptEverywhere{hex("AdminPort\x01") + "|2", hex("Admin\u00ADPort") + "|3",
                                     hex("\uFF21dminPort") + "|4"};
    for (const char *locale : {"en_US.UTF-8", "C.UTF-8", "de_DE.UTF-8"}) {
        QTest::addRow("system, %s", locale)
            << locale << "system"
            << "System.db" << settings << settingsQuery
            << keptEverywhere
                   + QStringList{hex("ADMİNPORT") + "|5", hex("\u212APort") + "|7",
                                 hex("Main\u017Fax") + "|8"};
    }
    // Turkish and Azerbaijani: "I" is the capital of dotless "ı", "İ" that of "i"; a name in ASCII
    // capitals is still the program's name.
    for (const char *locale : {"tr_TR.UTF-8", "az_AZ.UTF-8"}) {
        QTest::addRow("system, %s", locale)
            << locale << "system"
            << "System.db" << settings << settingsQuery
            << keptEverywhere + QStringList{hex("\u212APort") + "|7", hex("Main\u017Fax") + "|8"};
    }

    const QString language = "CREATE TABLE Language (Property, Value); INSERT INTO Language VALUES "
                             "('ChipsNone' || char(8203), 1), ('chipsnone', 2), "
                             "('FilerSitnGo' || char(1), 3), ('filersitngo', 4);";
    const QString capitals = "CREATE TABLE Language (Property, Value); INSERT INTO Language VALUES "
                             "('CHIPSNONE', 1), ('FILERSITNGO', 2);";
    for (const char *locale : {"en_US.UTF-8", "tr_TR.UTF-8", "az_AZ.UTF-8"}) {
        QTest::addRow("language, %s", locale)
            << locale << "language"
            << "Language.db" << language
            << "SELECT hex(Property), Lang1 FROM Language ORDER BY rowid"
            << QStringList{hex("ChipsNone\u200B") + "|1", hex("FilerSitnGo\x01") + "|3",
                           hex("FilterSitnGo") + "|4"};
        QTest::addRow("language in capitals, %s", locale)
            << locale << "language"
            << "Language.db" << capitals << "SELECT Property, Lang1 FROM Language ORDER BY rowid"
            << QStringList("FilterSitnGo|2");
    }

    // SQLite matches a select's column names to the table's in ASCII letter case and reports the
    // table's spelling; the importer must find them the same way under every locale.
    QString players = "CREATE TABLE House (Name, Value); CREATE TABLE Players (";
    for (const char *column :
         {"Player",      "Title",   "Level",      "RealName",    "PasswordHash", "Gender",
          "Location",    "Balance", "LastReset",  "Permissions", "Tickets",      "ChipsTransfer",
          "ChipsAccept", "Chat",    "ChatColor1", "ChatColor2",  "FirstLogin",   "LastLogin",
          "Logins",      "Email",   "ValCode",    "Avatar",      "AvatarFile",   "Custom",
          "Note",        "ERake",   "PRake",      "TFees"})
        players += QString(column).toUpper() + ", ";
    players.chop(2);
    players
        += "); INSERT INTO Players (PLAYER, TITLE, LEVEL, BALANCE) VALUES ('Ann', 'Dr', 2, 50);";
    for (const char *locale : {"tr_TR.UTF-8", "az_AZ.UTF-8", "en_US.UTF-8"}) {
        QTest::addRow("accounts, %s", locale)
            << locale << "accounts"
            << "Accounts.db" << players
            << "SELECT Player, Title, Level, Balance, Balance2 FROM Players"
            << QStringList("Ann|Dr|2|50|0");
    }
}

void TestCommandLine::namesUnderLocales()
{
    QFETCH(QString, locale);
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(QString, query);
    QFETCH(QStringList, rows);

#ifdef Q_OS_WIN
    // Wine gives a program the locale of the environment Wine itself started in, not the one
    // handed to the new process: ctest runs these rows again in a Turkish test process.
    if (QLocale::system().name() != locale.section(u'.', 0, 0))
        QSKIP("the locale of a started program is that of the test here");
#endif
    DbFixtures::createDatabase(m_dir->filePath("v5/" + fileName), sql);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", locale);
    environment.insert("LANG", locale);
    const Run result
        = runCli({"--only", kind, m_dir->filePath("v5"), m_dir->filePath("v6")}, {}, environment);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, 0);
    QVERIFY(QFile::exists(m_dir->filePath("v6/" + fileName)));
    QCOMPARE(DbFixtures::queryRows(m_dir->filePath("v6/" + fileName), query), rows);
}

void TestCommandLine::reportAndDryRun_data()
{
    QTest::addColumn<QStringList>("arguments"); // $T: the temporary folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("report");   // the report's file, empty: none is written
    QTest::addColumn<QString>("contains"); // lines of the text report, or a JSON outcome

    QTest::newRow("text report")
        << QStringList{"--only", "ring,buddy", "--report", "$T/r.txt", "$T/v5", "$T/v6"} << 1
        << "Ring game settings imported\nBuddy list settings NOT found/imported\n"
        << ""
        << "$T/r.txt"
        << "BuddyLists.xml: NOT found";
    QTest::newRow("json report") << QStringList{"--only",    "ring",  "--report",
                                                "$T/r.JSON", "$T/v5", "$T/v6"}
                                 << 0 << "Ring game settings imported\n"
                                 << ""
                                 << "$T/r.JSON"
                                 << "imported";
#ifdef Q_OS_WIN
    // Both '/' (the rows above) and '\' separate folders; a path reads in the report as typed.
    QTest::newRow("text report, backslashes")
        << QStringList{"--only", "ring", "--report", "$W\\r.txt", "$W\\v5", "$W\\v6"} << 0
        << "Ring game settings imported\n"
        << ""
        << "$W\\r.txt"
        << "    source: $W\\v5\\RingGames.xml, 9 bytes";
#endif
    // What was promised could not be delivered: known at the start, so nothing is imported.
    QTest::newRow("report cannot be written")
        << QStringList{"--only", "ring", "--report", "$T/none/r.txt", "$T/v5", "$T/v6"} << 2 << ""
        << "tw6import-cli: the folder of the report file \"$T/none/r.txt\" does not exist\n"
           "Try 'tw6import-cli --help'.\n"
        << ""
        << "";
    QTest::newRow("report after a stop before importing")
        << QStringList{"--only", "ring", "--report", "$T/r.txt", "$T/v5", "$T/v5"} << 3 << ""
        << "Error: Version 6 data folder cannot be the same as the version 5 data folder.\n"
        << "$T/r.txt"
        << "run ended:             before importing: a folder check failed or was declined";
    // A dry run asks what the real run would ask, but creates nothing, not even the version 6
    // folder; the report says what it would have asked.
    QTest::newRow("dry run") << QStringList{"--dry-run", "--yes",    "--only", "ring",
                                            "--report",  "$T/r.txt", "$T/v5",  "$T/new"}
                             << 0 << "Ring game settings would be imported\n"
                             << "tw6import-cli: Confirm: Version 6 data folder does not exist:\n"
                                "$T/new\n\nWould you like to create it now?\n"
                             << "$T/r.txt"
                             << "would ask: Version 6 data folder does not exist:\n"
                                "           $T/new\n"
                                "\n"
                                "           Would you like to create it now?\n"
                                "           answered: Yes";
}

void TestCommandLine::reportAndDryRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, report);
    QFETCH(QString, contains);

    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), "<r>\n</r>\n"));
    for (QString &argument : arguments)
        argument = expand(argument);
    const Run result = run(arguments);
    QCOMPARE(result.err, expand(err));
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new")));
    if (report.isEmpty())
        return;
    QByteArray bytes = TestFiles::readFile(expand(report));
#ifdef Q_OS_WIN
    // The text report is a Windows text file: a byte order mark, every line ended by CR LF.
    if (!report.endsWith(".JSON")) {
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.constData());
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        bytes = bytes.mid(3).replace("\r\n", "\n");
    }
#endif
    if (report.endsWith(".JSON")) {
        const QJsonObject json = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(json["kinds"].toArray()[0].toObject()["outcome"].toString(), contains);
    } else {
        QVERIFY2(QString::fromUtf8(bytes).contains('\n' + expand(contains) + '\n'),
                 bytes.constData());
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
