#include "CliRunner.h"
#include "DbFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// tw6import-cli end to end: the real executable on real temporary folders.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void contract_data();
    void contract();
    void importsSettingsFiles();
    void importsSystemDatabase();
    void importsSampleFolder();
    void progressOnlyOnTerminal();

private:
    using Run = CliRun;
    static Run run(const QStringList &arguments) { return runCli(arguments); }
    QString expand(QString text) const { return text.replace("$T", m_dir->path()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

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

    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "Tablewright 6 Import Utility 6.02\n"
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: tw6import-cli*"
                          << "";
    QTest::newRow("no folders") << QStringList{} << 2 << ""
                                << "tw6import-cli: *";
    QTest::newRow("unknown kind") << QStringList{"--only", "ring,poker", "$T/v5", "$T/v6"} << 2
                                  << ""
                                  << "tw6import-cli: unknown kind 'poker'*";
    QTest::newRow("yes and no") << QStringList{"--yes", "--no", "$T/v5", "$T/v6"} << 2 << ""
                                << "tw6import-cli: *";
    QTest::newRow("unknown option") << QStringList{"--force", "$T/v5", "$T/v6"} << 2 << ""
                                    << "tw6import-cli: *";
    QTest::newRow("blank") << QStringList{" ", "$T/v6"} << 3 << ""
                           << "Error: Data folder paths cannot be blank\n";
    QTest::newRow("v5 missing") << QStringList{"$T/none", "$T/v6"} << 3 << ""
                                << "Error: Version 5 data folder does not exist:\n$T/none\n";
    QTest::newRow("creation not confirmed")
        << QStringList{"$T/v5", "$T/new"} << 3 << ""
        << "Confirm: Version 6 data folder does not exist:\n$T/new\n\nWould you like to create "
           "it now?\n";
    QTest::newRow("nothing found")
        << QStringList{"--only", "RING,blacklist", "$T/v5", "$T/v6"} << 1
        << "Ring game settings NOT found/imported\nBlacklist settings NOT found/imported\n"
        << "";
    QTest::newRow("error ends the run")
        << QStringList{"--yes", "--only", "buddy,blacklist", "$T/v5", "$T/v6"} << 4 << ""
        << "Warning: WARNING: BuddyLists.xml file already exists in destination folder. Do you "
           "want to overwrite it?\ntw6import-cli: Cannot import \"$T/v5/BuddyLists.xml\": it is a "
           "link to \"$T/v6/BuddyLists.xml\", which the import would replace. Copy the version 5 "
           "file there first.\n";
}

void TestCommandLine::contract()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The version 5 file is a link to its own version 6 target: refused, an error that ends the
    // run.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/BuddyLists.xml"), "<old/>"));
    QVERIFY(
        QFile::link(m_dir->filePath("v6/BuddyLists.xml"), m_dir->filePath("v5/BuddyLists.xml")));

    for (QString &argument : arguments)
        argument = expand(argument);
    const Run result = run(arguments);
    QCOMPARE(result.status, status);
    for (auto [actual, expected] :
         {std::pair{result.out, expand(out)}, {result.err, expand(err)}}) {
        if (expected.endsWith('*'))
            QVERIFY2(actual.startsWith(expected.chopped(1)), qPrintable(actual));
        else
            QCOMPARE(actual, expected);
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
    QCOMPARE(result.err,
             QString("Confirm: Version 6 data folder does not exist:\n"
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

void TestCommandLine::progressOnlyOnTerminal()
{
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
    QFile::remove(m_dir->filePath("v6/PlayerNotes.db"));
    QStringList quoted;
    for (const QString &argument : QStringList{CLI_EXECUTABLE} + arguments)
        quoted << "'" + argument + "'";
    const Run onTerminal = runCommand("script", {"-qec", quoted.join(' ') + " 2>&1", "/dev/null"});
    QCOMPARE(onTerminal.status, 0);
    QVERIFY2(onTerminal.out.contains("Importing PlayerNotes.db: 4"), qPrintable(onTerminal.out));
    QVERIFY2(onTerminal.out.contains("rows\r\033[KPlayer Notes imported"),
             qPrintable(onTerminal.out));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
