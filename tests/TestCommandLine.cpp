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
// standard error, typing the input once the first question waits; standard output is a pipe. The
// terminal is as wide as columns (0: it tells no width), and from the question on as wide as
// resized (0: unchanged), as when the operator resizes the window. The run's err is what the
// terminal showed: with terminalInErr all of it as it came, otherwise from the first message on
// (before it, the progress line may show), with its line ends as LF.
static CliRun runOnTerminal(const QStringList &arguments,
                            const QByteArray &typed,
                            int columns = 0,
                            int resized = 0,
                            bool terminalInErr = false,
                            const QProcessEnvironment &environment
                            = QProcessEnvironment::systemEnvironment())
{
    static const char *const typist = R"(
import fcntl, os, pty, struct, subprocess, sys, termios
typed, columns, resized = sys.argv[1].encode(), int(sys.argv[2]), int(sys.argv[3])
def size(fd, width):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24 if width else 0, width, 0, 0))
master, slave = pty.openpty()
size(slave, columns)
child = subprocess.Popen(sys.argv[4:], stdin=slave, stderr=slave, stdout=subprocess.PIPE,
                         start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(slave)
shown = b""
while b"[y/N]" not in shown:
    shown += os.read(master, 4096)
if resized:
    size(master, resized)
os.write(master, typed)
out = child.stdout.read()
status = child.wait()
try:
    while True:
        more = os.read(master, 4096)
        if not more:
            break
        shown += more
except OSError:
    pass
sys.stdout.buffer.write(out)
sys.stderr.buffer.write(shown)
sys.exit(status)
)";
    CliRun run
        = runCommand("python3",
                     QStringList{"-c", typist, QString::fromUtf8(typed), QString::number(columns),
                                 QString::number(resized), CLI_EXECUTABLE}
                         + arguments,
                     QString(), environment);
    if (!terminalInErr) {
        run.err.replace("\r\n", "\n");
        run.err = run.err.mid(std::max<qsizetype>(0, run.err.indexOf("tw6import-cli: ")));
    }
    return run;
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
    void messagesFitEightyColumns_data();
    void messagesFitEightyColumns();
    void importsSettingsFiles();
    void importsSystemDatabase();
    void importsSampleFolder();
    void progressOnlyOnTerminal_data();
    void progressOnlyOnTerminal();
    void progressFitsTerminal_data();
    void progressFitsTerminal();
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
                                << "tw6import-cli: expected two folders, V5_FOLDER and V6_FOLDER\n"
                                   "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                << QByteArray();
    QTest::newRow("unknown kind") << QStringList{"--only", "ring,poker", "$T/v5", "$T/v6"} << 2
                                  << ""
                                  << "tw6import-cli: unknown kind 'poker'; the kinds are: system, "
                                     "language, accounts, notes, ring, tournaments, buddy, "
                                     "blacklist\ntw6import-cli: Try 'tw6import-cli --help'.\n"
                                  << QByteArray();
    QTest::newRow("yes and no") << QStringList{"--yes", "--no", "$T/v5", "$T/v6"} << 2 << ""
                                << "tw6import-cli: --yes and --no cannot be used together\n"
                                   "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                << QByteArray();
    // Options as getopt_long_only reads them, and its words for what it cannot take, quoting the
    // option as typed.
    QTest::newRow("unknown option") << QStringList{"--force", "$T/v5", "$T/v6"} << 2 << ""
                                    << "tw6import-cli: unrecognized option '--force'\n"
                                       "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                    << QByteArray();
    QTest::newRow("misspelt option") << QStringList{"--verison"} << 2 << ""
                                     << "tw6import-cli: unrecognized option '--verison'\n"
                                        "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                     << QByteArray();
    QTest::newRow("misspelt, one dash and a value")
        << QStringList{"-reprot=$T/r.txt", "$T/v5", "$T/v6"} << 2 << ""
        << "tw6import-cli: unrecognized option '-reprot=$T/r.txt'\n"
           "tw6import-cli: Try 'tw6import-cli --help'.\n"
        << QByteArray();
    QTest::newRow("value missing") << QStringList{"$T/v5", "$T/v6", "--rep"} << 2 << ""
                                   << "tw6import-cli: option '--report' requires an argument\n"
                                      "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                   << QByteArray();
    QTest::newRow("value not taken") << QStringList{"-yes=please", "$T/v5", "$T/v6"} << 2 << ""
                                     << "tw6import-cli: option '-yes' doesn't allow an argument\n"
                                        "tw6import-cli: Try 'tw6import-cli --help'.\n"
                                     << QByteArray();
    // Each option shortened, and a value after it or after "=".
    QTest::newRow("prefixes") << QStringList{"--y",   "--on", "language", "--rep=$T/r.txt",
                                             "$T/v5", "$T/v6"}
                              << 5
                              << "Language settings imported: 1 text skipped (repeated names), "
                                 "see the report\n"
                              << "tw6import-cli: Language settings: 1 text skipped (repeated "
                                 "names); listed in \"$T/r.txt\"\n"
                              << QByteArray();
    // "--" ends the options: what follows is a folder, whatever it looks like.
    QTest::newRow("end of options")
        << QStringList{"-only", "language", "--", "--yes", "$T/v6"} << 3 << ""
        << "tw6import-cli: Error: Version 5 data folder does not "
           "exist:\ntw6import-cli: --yes\n"
        << QByteArray();
    QTest::newRow("blank") << QStringList{" ", "$T/v6"} << 3 << ""
                           << "tw6import-cli: Error: Data folder paths cannot be blank\n"
                           << QByteArray();
    QTest::newRow("v5 missing") << QStringList{"$T/none", "$T/v6"} << 3 << ""
                                << "tw6import-cli: Error: Version 5 data folder does not exist:\n"
                                   "tw6import-cli: $T/none\n"
                                << QByteArray();
    // Every line of a message names the program; a question asked where no one can answer says
    // how it was answered. Standard input is the null device here (NUL on Windows, a character
    // device that is no console): no terminal.
    QTest::newRow("creation not confirmed")
        << QStringList{"$T/v5", "$T/new"} << 3 << ""
        << "tw6import-cli: Confirm: Version 6 data folder does not exist:\ntw6import-cli: "
           "$T/new\ntw6import-cli: \ntw6import-cli: Would you like to create it now?\n"
           "tw6import-cli: (no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("overwrite not confirmed")
        << QStringList{"--only", "buddy", "$T/v5", "$T/v6"} << 1
        << "Buddy list settings NOT found/imported\n"
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in destination "
           "folder. Do you want to overwrite it?\ntw6import-cli: (no terminal: answered No)\n"
        << QByteArray();
    // The report keeps the real run's words for the question (reportAndDryRun).
    QTest::newRow("dry run question")
        << QStringList{"--dry-run", "--only", "buddy", "$T/v5", "$T/v6"} << 1
        << "Buddy list settings would NOT be found/imported\n"
        << "tw6import-cli: (dry run: nothing is changed) Warning: WARNING: BuddyLists.xml file "
           "already exists in destination folder. Do you want to overwrite it?\ntw6import-cli: "
           "(no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("nothing found")
        << QStringList{"--only", "RING,blacklist", "$T/v5", "$T/v6"} << 1
        << "Ring game settings NOT found/imported\nBlacklist settings NOT found/imported\n"
        << "" << QByteArray();
    // What did not arrive is told on the kind's line and on standard error, with where it is
    // listed, and by the exit status, unless a kind did not arrive at all.
    QTest::newRow("rows skipped") << QStringList{"--only", "language", "$T/v5", "$T/v6"} << 5
                                  << "Language settings imported: 1 text skipped (repeated "
                                     "names), run with --report FILE to list them\n"
                                  << "tw6import-cli: Language settings: 1 text skipped (repeated "
                                     "names); run with --report FILE to list them\n"
                                  << QByteArray();
    QTest::newRow("rows skipped, report on standard output")
        << QStringList{"--only", "language", "--report", "-", "$T/v5", "$T/v6"} << 5
        << "Language settings imported: 1 text skipped (repeated names), see the report below\n"
           "program:               Tablewright 6 Import Utility 6.02\n*"
        << "tw6import-cli: Language settings: 1 text skipped (repeated names); listed in the "
           "report on standard output\n"
        << QByteArray();
    QTest::newRow("rows skipped in a dry run")
        << QStringList{"--dry-run", "--only", "language", "$T/v5", "$T/v6"} << 5
        << "Language settings would be imported: 1 text would be skipped (repeated names), run "
           "with --report FILE to list them\n"
        << "tw6import-cli: Language settings: 1 text would be skipped (repeated names); run with "
           "--report FILE to list them\n"
        << QByteArray();
    QTest::newRow("rows skipped, a kind not found")
        << QStringList{"-only=language,ring", "$T/v5", "$T/v6"} << 1
        << "Language settings imported: 1 text skipped (repeated names), run with --report FILE "
           "to list them\nRing game settings NOT found/imported\n"
        << "tw6import-cli: Language settings: 1 text skipped (repeated names); run with --report "
           "FILE to list them\n"
        << QByteArray();
    // The kind the error came in failed; the kinds after it were never tried.
    QTest::newRow("error ends the run")
        << QStringList{"--yes", "--only", "buddy,blacklist", "$T/v5", "$T/v6"} << 4
        << "Buddy list settings NOT imported (error)\nBlacklist settings NOT imported (not run: "
           "an error ended the import)\n"
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in destination "
           "folder. Do you want to overwrite it?\ntw6import-cli: Cannot import "
           "\"$T/v5/BuddyLists.xml\": it is a link to \"$T/v6/BuddyLists.xml\", which the import "
           "would replace. Copy the version 5 file there first.\ntw6import-cli: This error ended "
           "the import in BuddyLists.xml; the kinds after it were not run.\n"
        << QByteArray();
    QTest::newRow("error after rows skipped")
        << QStringList{"--yes", "--only", "language,buddy", "$T/v5", "$T/v6"} << 4
        << "Language settings imported: 1 text skipped (repeated names), run with --report FILE "
           "to list them\nBuddy list settings NOT imported (error)\n"
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in destination "
           "folder. Do you want to overwrite it?\ntw6import-cli: Cannot import "
           "\"$T/v5/BuddyLists.xml\": it is a link to \"$T/v6/BuddyLists.xml\", which the import "
           "would replace. Copy the version 5 file there first.\ntw6import-cli: This error ended "
           "the import in BuddyLists.xml.\ntw6import-cli: Language settings: 1 text skipped "
           "(repeated names); run with --report FILE to list them\n"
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
           "(\"C:\\Data\" rather than \"C:\\Data\\\")\ntw6import-cli: Try 'tw6import-cli "
           "--help'.\n"
        << QByteArray();
    QTest::newRow("report path with a quotation mark")
        << QStringList{"--report", "$W\\r.txt\"", "$W\\v5", "$W\\v6"} << 2 << ""
        << "tw6import-cli: the argument '$W\\r.txt\"' holds a quotation mark*" << QByteArray();
#else
    QTest::newRow("/? is a folder") << QStringList{"/?"} << 2 << ""
                                    << "tw6import-cli: expected two folders*" << QByteArray();
#endif
    // Ctrl-C at the question: the kind asked about and the later ones say that a stop kept them.
    // The prompt ends the question's last line, where the terminal echoes what is typed.
    QTest::newRow("stopped at a question")
        << QStringList{"--only", "buddy,blacklist", "$T/v5", "$T/v6"} << 130
        << "Import stopped by the operator at BuddyLists.xml\nBuddy list settings NOT imported "
           "(stopped)\nBlacklist settings NOT imported (stopped)\n"
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in destination "
           "folder. Do you want to overwrite it? [y/N] ^C\ntw6import-cli: stopped\n"
        << QByteArray("\x03");
}

void TestCommandLine::contract()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, typed);

    // The version 5 file is a link to its own version 6 target in the "error" rows: refused, an
    // error that ends the run. Elsewhere it is a file of its own, which asks before it replaces
    // the old one.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/BuddyLists.xml"), "<old/>"));
    if (QByteArray(QTest::currentDataTag()).startsWith("error")) {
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
    // What the messages say; how their lines are broken is messagesFitEightyColumns' business.
    for (auto [actual, expected] :
         {std::pair{result.out, expand(out)}, {unwrapped(result.err), expand(err)}}) {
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
    for (const char *status :
         {"0 every chosen kind imported", "1 some kind not imported", "2 usage error",
          "3 stopped before importing", "4 an error ended the import",
          "5 every chosen kind imported, but some data not as it was read: rows skipped, values "
          "changed on the way to text, characters replaced (rows a kind leaves out by its rules "
          "do not count)",
          "Status 5 is given only where 0 would be: every other one comes first.",
          "Options may be shortened to a prefix that names one of them (--rep FILE, --dry), and "
          "written with one dash (-yes); \"--\" ends them."})
        QVERIFY2(text.contains(status), status);
#ifdef Q_OS_WIN
    for (const char *words :
         {"tw6import-cli --help | /? | --version",
          "130 Ctrl+C stopped the import; 143 Ctrl+Break; 129 the console window was closed"})
        QVERIFY2(text.contains(words), words);
    QVERIFY(!text.contains("SIG"));
#else
    QVERIFY(text.contains("130 SIGINT stopped the import; 143 SIGTERM; 129 SIGHUP"));
#endif
}

void TestCommandLine::messagesFitEightyColumns_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in the temporary folder
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("typed"); // on a terminal; empty: no terminal

    const QString longName = "a-folder-whose-name-is-longer-than-any-line-of-a-terminal-of-eighty-"
                             "columns-can-be";
    QTest::newRow("question broken between words")
        << QStringList{"--only", "buddy", "v5", "v6"}
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in\n"
           "tw6import-cli:   destination folder. Do you want to overwrite it?\n"
           "tw6import-cli: (no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("dry run question")
        << QStringList{"--dry-run", "--only", "buddy", "v5", "v6"}
        << "tw6import-cli: (dry run: nothing is changed) Warning: WARNING: BuddyLists.xml\n"
           "tw6import-cli:   file already exists in destination folder. Do you want to\n"
           "tw6import-cli:   overwrite it?\n"
           "tw6import-cli: (no terminal: answered No)\n"
        << QByteArray();
    QTest::newRow("prompt at the end of the last line")
        << QStringList{"--only", "buddy", "v5", "v6"}
        << "tw6import-cli: Warning: WARNING: BuddyLists.xml file already exists in\n"
           "tw6import-cli:   destination folder. Do you want to overwrite it? [y/N] n\n"
        << QByteArray("n\n");
    // A word longer than a line is never broken: it stands on a line of its own.
    QTest::newRow("path longer than a line")
        << QStringList{"--yes", "--only", "buddy", "v5", longName}
        << "tw6import-cli: Confirm: Version 6 data folder does not exist:\n"
           "tw6import-cli: "
               + longName
               + "\ntw6import-cli: \n"
                 "tw6import-cli: Would you like to create it now?\n"
        << QByteArray();
    QTest::newRow("word longer than a line in a sentence")
        << QStringList{"--only", longName, "v5", "v6"}
        << "tw6import-cli: unknown kind\n"
           "tw6import-cli:   '"
               + longName
               + "';\n"
                 "tw6import-cli:   the kinds are: system, language, accounts, notes, ring,\n"
                 "tw6import-cli:   tournaments, buddy, blacklist\n"
                 "tw6import-cli: Try 'tw6import-cli --help'.\n"
        << QByteArray();
}

void TestCommandLine::messagesFitEightyColumns()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QFETCH(QByteArray, typed);

    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/BuddyLists.xml"), "<new/>"));
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/BuddyLists.xml"), "<old/>"));
    Run result;
    if (typed.isEmpty()) {
        result = runCommand(CLI_EXECUTABLE, arguments, m_dir->path());
    } else {
        POSIX_ONLY("a pseudo-terminal to type at");
        QStringList absolute;
        for (const QString &argument : arguments)
            absolute << (argument.startsWith('v') ? m_dir->filePath(argument) : argument);
        // The folders are not named in the question: where they are makes no difference.
        result = runOnTerminal(absolute, typed);
    }
    QCOMPARE(result.err, err);
    for (const QString &line : result.err.split('\n')) {
        // Only a line that is one word may pass the 80 columns.
        const bool oneWord = !line.mid(QString("tw6import-cli: ").size()).trimmed().contains(' ');
        QVERIFY2(line.size() <= 80 || oneWord, qPrintable(line));
    }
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
    QCOMPARE(
        result.err,
        QString("tw6import-cli: Confirm: Version 6 data folder does not exist:\ntw6import-cli: "
                + m_dir->filePath("sample v6")
                + "\ntw6import-cli: \ntw6import-cli: Would you like to create it now?\n"));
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
    // The kind, its place among the chosen kinds, how far it has come of about how many rows (the
    // table's largest rowid), and the share of the whole run.
    QVERIFY2(onTerminal.out.contains(QRegularExpression(
                 "PlayerNotes.db \\(kind 1 of 1\\): 0 of about 20,?000 rows; all kinds 0%")),
             qPrintable(onTerminal.out));
    const QString summary = "Player Notes imported";
    QVERIFY2(
        onTerminal.out.contains(QRegularExpression(wipe + QRegularExpression::escape(summary))),
        qPrintable(onTerminal.out));
    QCOMPARE(onTerminal.out.contains('\033'), term == "xterm");
}

void TestCommandLine::progressFitsTerminal_data()
{
    QTest::addColumn<int>("columns"); // the terminal's width at the start; 0: it tells none
    QTest::addColumn<int>("resized"); // its width from the overwrite question on; 0: unchanged
    QTest::addColumn<QString>("term");
    // The one line before the question, the first after it (the notes' first amount) and the last
    // (the empty RingGames.xml, which is the rest of the run).
    QTest::addColumn<QStringList>("lines");

    const QStringList wide{"PlayerNotes.db (kind 1 of 2); all kinds 0%",
                           "PlayerNotes.db (kind 1 of 2): 0 of about 20,000 rows; all kinds 0%",
                           "RingGames.xml (kind 2 of 2); all kinds 100%"};
    QTest::newRow("80 columns") << 80 << 0 << "xterm" << wide;
    QTest::newRow("width not told") << 0 << 0 << "xterm" << wide;
    QTest::newRow("60 columns") << 60 << 0 << "xterm"
                                << QStringList{wide[0],
                                               "PlayerNotes.db (1/2): 0 of about 20,000 rows; all "
                                               "kinds 0%",
                                               wide[2]};
    const QStringList narrow{"PlayerNotes.db (1/2); all kinds 0%",
                             "PlayerNotes.db (1/2): 0/~20,000; all 0%",
                             "RingGames.xml (2/2); all kinds 100%"};
    QTest::newRow("40 columns") << 40 << 0 << "xterm" << narrow;
    QTest::newRow("narrowed to 40")
        << 80 << 40 << "xterm" << QStringList{wide[0], narrow[1], narrow[2]};
    QTest::newRow("widened to 60")
        << 40 << 60 << "xterm"
        << QStringList{narrow[0],
                       "PlayerNotes.db (1/2): 0 of about 20,000 rows; all "
                       "kinds 0%",
                       wide[2]};
    // Spaces that cover a longer line before stop short of the edge too.
    QTest::newRow("narrowed to 40, no escape codes")
        << 80 << 40 << "dumb" << QStringList{wide[0], narrow[1], narrow[2]};
}

// The progress line never wraps, whatever the terminal's width, also when it changes during the
// run: a line that wrapped could not be rewritten in place, and each draw would leave one behind.
// Nor does a question break a word where a narrow terminal would.
void TestCommandLine::progressFitsTerminal()
{
    POSIX_ONLY("python3 and a POSIX pseudo-terminal");
    QFETCH(int, columns);
    QFETCH(int, resized);
    QFETCH(QString, term);
    QFETCH(QStringList, lines);

    DbFixtures::createDatabase(
        m_dir->filePath("v5/PlayerNotes.db"),
        "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO Notes SELECT 'A', 'S' || i, 1, 'Yes', 'note' FROM n;");
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), ""));
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/PlayerNotes.db"), "old"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TERM", term);
    environment.insert("LC_ALL", "en_US.UTF-8");
    const Run result
        = runOnTerminal({"--only", "notes,ring", m_dir->filePath("v5"), m_dir->filePath("v6")},
                        "y\n", columns, resized, true, environment);
    QCOMPARE(result.out, QString("Player Notes imported\nRing game settings imported\n"));
    QCOMPARE(result.status, 0);

    // Each progress line, and the spaces that wipe one, within the width less one column.
    const qsizetype question = result.err.indexOf("[y/N]");
    QVERIFY2(question > 0, qPrintable(result.err));
    QList<QStringList> drawn;
    for (const auto &[shown, width] :
         {std::pair{result.err.left(question), columns},
          {result.err.mid(question), resized > 0 ? resized : columns}}) {
        QStringList &part = drawn.emplace_back();
        const qsizetype room = (width > 0 ? width : 80) - 1;
        for (const QString &piece : shown.split(QRegularExpression("\r|\n|\033\\[K"))) {
            const bool wipe = !piece.isEmpty() && piece.trimmed().isEmpty();
            // The question's lines too, broken between words at the width, or at 80 columns.
            if (piece.startsWith("tw6import-cli: "))
                QVERIFY2(piece.size() <= (width > 0 ? std::min(width, 80) : 80), qPrintable(piece));
            if (wipe || piece.startsWith("PlayerNotes.db") || piece.startsWith("RingGames.xml")) {
                QVERIFY2(piece.size() <= room, qPrintable(piece));
                if (!wipe)
                    part << piece.trimmed();
            }
        }
    }
    QCOMPARE(drawn[0], QStringList(lines[0]));
    QVERIFY2(drawn[1].size() >= 2, qPrintable(drawn[1].join('\n')));
    QCOMPARE(drawn[1].first(), lines[1]);
    QCOMPARE(drawn[1].last(), lines[2]);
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
        << "tw6import-cli: the argument 'v6-caf\\xE9' is not valid text in the system's\n"
           "tw6import-cli:   encoding; it cannot be used exactly as typed\n"
           "tw6import-cli: Try 'tw6import-cli --help'.\n"
        << "";
    QTest::newRow("cut sequence")
        << QByteArray("v5\xE2\x82") << QByteArray("v6") << 2
        << "tw6import-cli: the argument 'v5\\xE2\\x82' is not valid text in the system's\n"
           "tw6import-cli:   encoding; it cannot be used exactly as typed\n"
           "tw6import-cli: Try 'tw6import-cli --help'.\n"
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
    QCOMPARE(result.err, "tw6import-cli: Confirm: Version 6 data folder does not exist:\n"
                         "tw6import-cli: "
                             + v6
                             + "\ntw6import-cli: \ntw6import-cli: Would you like to create it "
                               "now?\n");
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
           "tw6import-cli: Try 'tw6import-cli --help'.\n"
        << ""
        << "";
    QTest::newRow("report after a stop before importing")
        << QStringList{"--only", "ring", "--report", "$T/r.txt", "$T/v5", "$T/v5"} << 3 << ""
        << "tw6import-cli: Error: Version 6 data folder cannot be the same as the version 5 data "
           "folder.\n"
        << "$T/r.txt"
        << "run ended:             before importing: a folder check failed or was declined";
    // A dry run asks what the real run would ask, but creates nothing, not even the version 6
    // folder; the report says what it would have asked.
    QTest::newRow("dry run") << QStringList{"--dry-run", "--yes",    "--only", "ring",
                                            "--report",  "$T/r.txt", "$T/v5",  "$T/new"}
                             << 0 << "Ring game settings would be imported\n"
                             << "tw6import-cli: (dry run: nothing is changed) Confirm: Version 6 "
                                "data folder does not exist:\ntw6import-cli: $T/new\n"
                                "tw6import-cli: \ntw6import-cli: Would you like to create it now?\n"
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
