#include "CliRunner.h"
#include "DbFixtures.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// What the operator sees when the disk, the files or the paths work against the import, run
// through the real command line. In every case the version 5 folder keeps its names and bytes.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void diskFull_data();
    void diskFull();
    void lockedSource();
    void sourceThatCannotBeOpened();
    void walSourceLeavesNothingBehind();
    void awkwardPaths_data();
    void awkwardPaths();
    void readOnlyDestination();
    void viewsInPlaceOfTables_data();
    void viewsInPlaceOfTables();

private:
    QString v5(const QString &name = {}) const { return m_dir->filePath("v5/" + name); }
    QString v6(const QString &name = {}) const { return m_dir->filePath("v6/" + name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, QByteArray> m_v5Before;
    QString m_v5Folder; // compared in cleanup() when set
};

void TestFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("v6");
    QVERIFY(makeSampleFolder(v5()));
    m_v5Folder = v5();
    m_v5Before = snapshot(m_v5Folder);
}

void TestFaults::cleanup()
{
    if (!m_v5Folder.isEmpty())
        QCOMPARE(snapshot(m_v5Folder), m_v5Before);
    m_v5Folder.clear();
}

void TestFaults::diskFull_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("database") << "system"
                              << "tw6import-cli: SQLite3 error: disk I/O error.\n";
    QTest::newRow("settings file") << "ring"
                                   << "tw6import-cli: Stream write error.\n";
}

void TestFaults::diskFull()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    // Version 5 files large enough to cross the limit while copying, after a good start.
    DbFixtures::createDatabase(
        v5("System.db"),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO Settings SELECT 'P' || i, printf('%.200c', 'v') FROM n;");
    QVERIFY(TestFiles::writeFile(v5("RingGames.xml"),
                                 QByteArray("<Game Name=\"Holdem\"/>\n").repeated(40000)));
    m_v5Before = snapshot(v5());

    // Files may grow to 64 KiB only; writing past that fails with EFBIG instead of a signal.
    const CliRun result
        = runCommand("bash", {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"",
                              CLI_EXECUTABLE, "--only", kind, v5(), v6()});
    QCOMPARE(result.err, error);
    QCOMPARE(result.out, QString()); // no summary: nothing reported as imported
    QCOMPARE(result.status, 4);
    if (kind == "system")
        QCOMPARE(DbFixtures::queryRows(v6("System.db"), "SELECT count(*) FROM Settings"),
                 QStringList("0"));
}

void TestFaults::lockedSource()
{
    // As when the version 5 server is writing: another process must get a clear error at once.
    // (No file of the folder may be opened here meanwhile: closing it would drop the lock.)
    TSQLite3Database server;
    server.Open(v5("Accounts.db"), TSQLite3Database::OpenMode::ReadWriteExisting);
    server.Execute("BEGIN EXCLUSIVE");
    const CliRun result = runCli({"--only", "accounts", v5(), v6()});
    server.Execute("COMMIT");
    QCOMPARE(result.err, QString("tw6import-cli: SQLite3 error: database is locked.\n"));
    QCOMPARE(result.status, 4);
}

void TestFaults::sourceThatCannotBeOpened()
{
    // It passes the existence check but cannot be opened, like a file that vanished in between:
    // SQLite must not create a new empty database in its place.
    QFile::remove(v5("PlayerNotes.db"));
    if (!TestFiles::makeSocket(v5("PlayerNotes.db")))
        QSKIP("temporary path too long for a socket");
    m_v5Before = snapshot(v5());

    const CliRun result = runCli({"--only", "notes", v5(), v6()});
    QCOMPARE(result.err, QString("tw6import-cli: SQLite3 error: unable to open database file.\n"));
    QCOMPARE(result.status, 4);
}

void TestFaults::walSourceLeavesNothingBehind()
{
    DbFixtures::createDatabase(v5("Language.db"), "PRAGMA journal_mode = WAL");
    m_v5Before = snapshot(v5());
    QVERIFY(!m_v5Before.contains("Language.db-wal"));
    const CliRun result = runCli({"--only", "language", v5(), v6()});
    QCOMPARE(result.out, QString("Language settings imported\n"));
    QCOMPARE(result.status, 0);
}

void TestFaults::awkwardPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("databasesFit");

    QTest::newRow("spaces and quotes") << "it's a \"quoted\"  folder" << true;
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("Dåta ünïcødé 数据 Ωμέγα") << true;
    QTest::newRow("long names") << QString(200, 'L') + "/" + QString(180, 'M') << true;
    // SQLite opens no database whose full path is longer than 512 bytes: the database kinds are
    // refused with the creation error, the settings files still arrive.
    QTest::newRow("beyond SQLite's path limit")
        << QString(250, 'L') + "/" + QString(250, 'M') << false;
}

void TestFaults::awkwardPaths()
{
    QFETCH(QString, folder);
    QFETCH(bool, databasesFit);

    const QString v5Folder = m_dir->filePath("v5 " + folder.left(100));
    const QString v6Folder = m_dir->filePath("v6 " + folder);
    QVERIFY(QDir().rename(v5(), v5Folder));
    m_v5Folder = v5Folder;
    const CliRun result = runCli({"--yes", v5Folder, v6Folder});

    QString expected = "Ring game settings imported\nTournament settings imported\n"
                       "Buddy list settings imported\nBlacklist settings imported\n";
    if (databasesFit) {
        expected.prepend("System settings imported\nLanguage settings imported\nAccounts imported\n"
                         "Player Notes imported\n");
    } else {
        expected.prepend(
            "System settings NOT imported\nLanguage settings NOT imported\nAccounts NOT "
            "imported\nPlayer Notes NOT imported\n");
        QVERIFY(result.err.contains("Error: Error creating database file:\n" + v6Folder
                                    + "/System.db\n"));
    }
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, databasesFit ? 0 : 1);
    QVERIFY(QFile::exists(v6Folder + "/Blacklist.xml"));
}

void TestFaults::readOnlyDestination()
{
    // Root may write anywhere; the import then runs as nobody.
    QStringList command{CLI_EXECUTABLE};
    if (::geteuid() == 0) {
        command
            = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFile::ReadOther
                                                 | QFile::ExeOther | QFile::ReadGroup
                                                 | QFile::ExeGroup);
    }
    QFile::setPermissions(v6(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                    | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const CliRun result = runCommand(command.takeFirst(), command + QStringList{v5(), v6()});

    QString expected;
    for (const char *name : {"System.db", "Language.db", "Accounts.db", "PlayerNotes.db"})
        expected += "Error: Error creating database file:\n" + v6(name) + "\n";
    expected += "tw6import-cli: Cannot create file \"" + v6("RingGames.xml")
                + "\". Permission denied.\n";
    QCOMPARE(result.err, expected);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 4);
    QVERIFY(QDir(v6()).isEmpty());
}

void TestFaults::viewsInPlaceOfTables_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("what");

    QTest::newRow("recursive view without end")
        << "system"
        << "System.db"
        << "DROP TABLE Settings; CREATE VIEW Settings (Property, Value) AS WITH RECURSIVE "
           "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'P' || i, i FROM n"
        << "Settings"
        << "view";
    QTest::newRow("view named in other letter case")
        << "language"
        << "Language.db"
        << "ALTER TABLE Language RENAME TO Old; "
           "CREATE VIEW LANGUAGE AS SELECT Property, Value FROM Old"
        << "Language"
        << "view";
    QTest::newRow("virtual table") << "notes"
                                   << "PlayerNotes.db"
                                   << "DROP TABLE Notes; CREATE VIRTUAL TABLE Notes USING "
                                      "fts5(Author, Subject, Color, Chat, Note); INSERT INTO "
                                      "Notes VALUES ('Ann', 'Bob', 1, 'Yes', 'n')"
                                   << "Notes"
                                   << "virtual table";
    QTest::newRow("second table of two a view")
        << "accounts"
        << "Accounts.db"
        << "ALTER TABLE Players RENAME TO Old; CREATE VIEW Players AS SELECT * FROM Old"
        << "Players"
        << "view";
}

void TestFaults::viewsInPlaceOfTables()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(QString, what);

    // Refused before any row is read: a view could run for ever, or stand for any query.
    DbFixtures::createDatabase(v5(fileName), sql);
    m_v5Before = snapshot(v5());
    const CliRun result = runCli({"--only", kind, v5(), v6()});
    QCOMPARE(result.err, "tw6import-cli: The version 5 table " + table + " in " + v5(fileName)
                             + " is a " + what + ", not a table.\n");
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 4);
    QCOMPARE(DbFixtures::queryRows(v6(fileName), "SELECT count(*) FROM " + table),
             QStringList("0"));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "TestFaults.moc"
