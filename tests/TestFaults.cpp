#include "core/Files.h"
#include "CliRunner.h"
#include "DbFixtures.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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
    void recoveryReadsCommittedState_data();
    void recoveryReadsCommittedState();
    void links_data();
    void links();
    void specialFiles_data();
    void specialFiles();
    void killLeavesOldOrNewFile();
    void signalStopsSafely_data();
    void signalStopsSafely();
    void awkwardPaths_data();
    void awkwardPaths();
    void readOnlyDestination();
    void viewsInPlaceOfTables_data();
    void viewsInPlaceOfTables();
    void damagedVersion5Database_data();
    void damagedVersion5Database();

private:
    // Paths as the programs build them: the folder, the system's delimiter, the name.
    QString v5(const QString &name = {}) const
    {
        return m_dir->filePath("v5") + Platform::pathDelimiter + name;
    }
    QString v6(const QString &name = {}) const
    {
        return m_dir->filePath("v6") + Platform::pathDelimiter + name;
    }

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

    QTest::newRow("database")
        << "system"
        << "tw6import-cli: SQLite3 error: disk I/O error.\ntw6import-cli: This "
           "error ended the import in System.db.\n";
    QTest::newRow("settings file")
        << "ring"
        << "tw6import-cli: Stream write error in file \"$V6/RingGames.xml\". File too large.\n"
           "tw6import-cli: This error ended the import in RingGames.xml.\n";
    // A version 5 database in log mode is first copied beside the target.
    QTest::newRow("private copy of a database")
        << "system (log mode)"
        << "tw6import-cli: Stream write error in file \"$V6/.System.db.tw6import-source\". File "
           "too large.\ntw6import-cli: This error ended the import in System.db.\n";
}

void TestFaults::diskFull()
{
    POSIX_ONLY("bash and a file size limit (ulimit -f) to fill the disk");
    QFETCH(QString, kind);
    QFETCH(QString, error);

    // Version 5 files large enough to cross the limit while copying, after a good start.
    DbFixtures::createDatabase(
        v5("System.db"),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO Settings SELECT 'P' || i, printf('%.200c', 'v') FROM n;"
            + QString(kind.endsWith("(log mode)") ? "PRAGMA journal_mode = WAL;" : ""));
    kind = kind.section(' ', 0, 0);
    QVERIFY(TestFiles::writeFile(v5("RingGames.xml"),
                                 QByteArray("<Game Name=\"Holdem\"/>\n").repeated(40000)));
    m_v5Before = snapshot(v5());
    // Good files of an earlier run, which must survive.
    DbFixtures::createDatabase(v6("System.db"), "CREATE TABLE Settings (Property, Value)");
    QVERIFY(TestFiles::writeFile(v6("RingGames.xml"), "<earlier/>"));
    const QMap<QString, QByteArray> v6Before = snapshot(v6());

    // Files may grow to 256 KiB only (a new database with its tables takes some 80 KiB); writing
    // past that fails with EFBIG instead of a signal.
    const CliRun result
        = runCommand("bash", {"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" \"$@\"",
                              CLI_EXECUTABLE, "--yes", "--only", kind, v5(), v6()});
    error.replace("$V6", m_dir->filePath("v6"));
    QVERIFY2(unwrapped(result.err).endsWith(error), qPrintable(result.err));
    // The one kind's line: nothing reported as imported.
    QVERIFY2(result.out.count('\n') == 1 && result.out.endsWith(" NOT imported (error)\n"),
             qPrintable(result.out));
    QCOMPARE(result.status, 4);
    QCOMPARE(snapshot(v6()), v6Before); // no temporary left either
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
    QCOMPARE(
        result.err,
        QString("tw6import-cli: Cannot read file \"%1\". It is being written by another "
                "program (SQLite3 error: database is locked): stop the Tablewright 5 server, "
                "then import again.\ntw6import-cli: This error ended the import in Accounts.db.\n")
            .arg(v5("Accounts.db")));
    QCOMPARE(result.status, 4);
}

void TestFaults::sourceThatCannotBeOpened()
{
    POSIX_ONLY("a Unix socket");
    // It passes the existence check but cannot be opened, like a file that vanished in between:
    // SQLite must not create a new empty database in its place.
    QFile::remove(v5("PlayerNotes.db"));
    if (!TestFiles::makeSocket(v5("PlayerNotes.db")))
        QSKIP("temporary path too long for a socket");
    m_v5Before = snapshot(v5());

    const CliRun result = runCli({"--only", "notes", v5(), v6()});
    QCOMPARE(result.err,
             "tw6import-cli: Cannot open file \"" + v5("PlayerNotes.db")
                 + "\". Not a regular file.\ntw6import-cli: This error ended the import in "
                   "PlayerNotes.db.\n");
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

// A version 5 folder as a crash of its server leaves it: a rollback journal of an unfinished
// transaction, or a write-ahead log holding committed transactions not yet in the file. The
// import reads what the server would see after its own recovery, and changes no byte there.
void TestFaults::recoveryReadsCommittedState_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("hot journal") << false;
    QTest::newRow("log with committed frames") << true;
}

void TestFaults::recoveryReadsCommittedState()
{
    QFETCH(bool, wal);
    const QString live = m_dir->filePath("live.db");
    TSQLite3Database server;
    server.Open(live);
    server.Execute(wal ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" : "");
    server.Execute("CREATE TABLE Settings (Property, Value);"
                   "INSERT INTO Settings VALUES ('Committed', 'yes');");
    if (wal) {
        server.Execute("INSERT INTO Settings VALUES ('InTheLog', 'yes')");
    } else {
        // A transaction big enough to spill changed pages into the file before its end.
        server.Execute("PRAGMA cache_size = 10; BEGIN;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 5000) INSERT INTO Settings SELECT 'Unfinished' || i, "
                       "printf('%.300c', 'u') FROM n;");
    }
    // The files as they are at this moment, as a crash would leave them.
    QFile::remove(v5("System.db"));
    const QString side = wal ? "-wal" : "-journal";
    QVERIFY(QFile::exists(live + side));
    QVERIFY(QFile::copy(live, v5("System.db")));
    QVERIFY(QFile::copy(live + side, v5("System.db" + side)));
    m_v5Before = snapshot(v5());

    const CliRun result = runCli({"--only", "system", v5(), v6()});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, QString("System settings imported\n"));
    QCOMPARE(DbFixtures::queryRows(v6("System.db"), "SELECT Property FROM Settings"),
             wal ? QStringList({"Committed", "InTheLog"}) : QStringList("Committed"));
    QCOMPARE(snapshot(v6()).keys(), QStringList("System.db"));
}

// Links between the two folders, both ways, symbolic and hard (a version 6 folder staged with
// cp -al or cp -as). Version 5 keeps its bytes in every case (cleanup() checks).
void TestFaults::links_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("imported");

    for (const auto &[kind, file] : {std::pair{"system", "System.db"}, {"ring", "RingGames.xml"}}) {
        QTest::addRow("%s, v6 symbolic link to v5", kind) << kind << file << "v6 symlink" << true;
        QTest::addRow("%s, v6 hard link to v5", kind) << kind << file << "v6 hard link" << true;
        QTest::addRow("%s, v5 symbolic link to v6", kind) << kind << file << "v5 symlink" << false;
    }
}

void TestFaults::links()
{
    POSIX_ONLY("POSIX links (QFile::link makes a shortcut file on Windows)");
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(bool, imported);

    if (link == "v6 symlink") {
        QVERIFY(QFile::link(v5(file), v6(file)));
    } else if (link == "v6 hard link") {
        QVERIFY(TestFiles::makeHardLink(v5(file), v6(file)));
    } else {
        QVERIFY(QFile::rename(v5(file), v6(file)));
        QVERIFY(QFile::link(v6(file), v5(file)));
    }
    m_v5Before = snapshot(v5());
    const QByteArray linkedBytes = TestFiles::readFile(v6(file));

    const CliRun result = runCli({"--yes", "--only", kind, v5(), v6()});
    if (imported) {
        QCOMPARE(result.status, 0);
        QVERIFY(!QFileInfo(v6(file)).isSymLink());
    } else {
        QCOMPARE(result.status, 4);
        QVERIFY2(result.err.contains("Cannot import \"" + v5(file) + "\": it is a link to \""
                                     + v6(file) + "\""),
                 qPrintable(result.err));
        QCOMPARE(TestFiles::readFile(v6(file)), linkedBytes);
    }
    QCOMPARE(snapshot(v6()).keys(), QStringList(file));
}

// FIFOs and devices, as sources or at the destination: an error or a replaced entry, never a hang.
void TestFaults::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("where");

    for (const auto &[kind, file] :
         {std::pair{"notes", "PlayerNotes.db"}, {"buddy", "BuddyLists.xml"}}) {
        QTest::addRow("%s, FIFO source", kind) << kind << file << "fifo source";
        QTest::addRow("%s, link to a device as source", kind) << kind << file << "device source";
        QTest::addRow("%s, FIFO destination", kind) << kind << file << "fifo dest";
        QTest::addRow("%s, link to a device as destination", kind) << kind << file << "device dest";
    }
}

void TestFaults::specialFiles()
{
    POSIX_ONLY("FIFOs and devices under /dev");
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, where);

    if (where.endsWith("source")) {
        QFile::remove(v5(file));
        if (where == "fifo source")
            QVERIFY(TestFiles::makeFifo(v5(file)));
        else
            QVERIFY(QFile::link("/dev/zero", v5(file)));
        m_v5Before = snapshot(v5());
    } else if (where == "fifo dest") {
        QVERIFY(TestFiles::makeFifo(v6(file)));
    } else {
        QVERIFY(QFile::link("/dev/null", v6(file)));
    }

    const CliRun result = runCli({"--yes", "--only", kind, v5(), v6()});
    if (where.endsWith("source")) {
        QCOMPARE(result.err,
                 "tw6import-cli: Cannot open file \"" + v5(file)
                     + "\". Not a regular file.\ntw6import-cli: This error ended the import in "
                     + file + ".\n");
        QCOMPARE(result.status, 4);
    } else {
        QCOMPARE(result.status, 0);
        QVERIFY(QFileInfo(v6(file)).isFile() && !QFileInfo(v6(file)).isSymLink());
    }
}

// A large PlayerNotes.db, and a good version 6 copy of it from an earlier run.
static int createLargeNotes(const QString &v5File, const QString &v6File)
{
    const int rows = 400000;
    QFile::remove(v5File);
    DbFixtures::createDatabase(
        v5File, QStringLiteral("CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < %1) INSERT INTO Notes SELECT 'A' || (i % 1000), "
                               "'S' || i, 255, 'Yes', printf('%.100c', 'n') FROM n;")
                    .arg(rows));
    DbFixtures::createDatabase(v6File, "CREATE TABLE Notes (Author, Subject);"
                                       "INSERT INTO Notes VALUES ('earlier', 'run')");
    return rows;
}

// Starts the command line and returns once it is writing the new PlayerNotes.db.
static bool
startImportOfNotes(QProcess &process, const QStringList &arguments, const QString &temporary)
{
    process.setProgram(CLI_EXECUTABLE);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    QFile::remove(temporary); // what an earlier kill left; the import clears it too
    process.start();
    return process.waitForStarted()
           && QTest::qWaitFor(
               [&] {
                   return QFileInfo::exists(temporary) || process.state() == QProcess::NotRunning;
               },
               60000)
           && process.state() == QProcess::Running;
}

// Killed at any moment, the run leaves the earlier file or the complete new one, never anything in
// between; the next run clears what the killed one left.
void TestFaults::killLeavesOldOrNewFile()
{
    const int rows = createLargeNotes(v5("PlayerNotes.db"), v6("PlayerNotes.db"));
    m_v5Before = snapshot(v5());
    const QByteArray old = TestFiles::readFile(v6("PlayerNotes.db"));
    const QString temporary = v6(".PlayerNotes.db.tw6import");
    const QStringList arguments{"--yes", "--only", "notes", v5(), v6()};
    for (const int delay : {0, 50, 200, 400}) {
        QProcess process;
        QVERIFY2(
            startImportOfNotes(process, arguments, temporary),
            qPrintable(QString("%1: %2").arg(delay).arg(QString(process.readAllStandardError()))));
        QTest::qWait(delay);
        // The later moments may come after a fast machine has finished: the new file must be whole.
        if (process.state() != QProcess::NotRunning) {
            process.kill(); // SIGKILL, or TerminateProcess on Windows
            QVERIFY(process.waitForFinished(10000));
        }
        const QByteArray now = TestFiles::readFile(v6("PlayerNotes.db"));
        if (now != old) {
            QCOMPARE(DbFixtures::queryRows(v6("PlayerNotes.db"), "PRAGMA integrity_check"),
                     QStringList("ok"));
            QCOMPARE(DbFixtures::queryRows(v6("PlayerNotes.db"), "SELECT count(*) FROM Notes"),
                     QStringList(QString::number(rows)));
        }
    }
    const CliRun result = runCli(arguments);
    QCOMPARE(result.status, 0);
    QCOMPARE(snapshot(v6()).keys(), QStringList("PlayerNotes.db"));
}

void TestFaults::signalStopsSafely_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
#ifndef Q_OS_WIN
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
#endif
}

// A stop by signal: the kind under way keeps its old file, later kinds do not run.
void TestFaults::signalStopsSafely()
{
#ifdef Q_OS_WIN
    QSKIP("needs POSIX signals, which Windows does not have");
#else
    QFETCH(int, signal);
    QFETCH(int, status);
    createLargeNotes(v5("PlayerNotes.db"), v6("PlayerNotes.db"));
    m_v5Before = snapshot(v5());
    const QMap<QString, QByteArray> v6Before = snapshot(v6());

    QProcess process;
    QVERIFY(startImportOfNotes(process, {"--yes", "--only", "notes,ring", v5(), v6()},
                               v6(".PlayerNotes.db.tw6import")));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString err = process.readAllStandardError();
    QVERIFY2(err.endsWith("\ntw6import-cli: stopped\n"), qPrintable(err));
    QCOMPARE(QString(process.readAllStandardOutput()),
             QString("Import stopped by the operator at PlayerNotes.db\nPlayer Notes NOT imported "
                     "(stopped)\nRing game settings NOT imported (stopped)\n"));
    QCOMPARE(snapshot(v6()), v6Before);
#endif
}

void TestFaults::awkwardPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("databasesFit");

    QTest::newRow("spaces and quotes") << "it's a \"quoted\"  folder" << true;
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("Dåta ünïcødé 数据 Ωμέγα") << true;
    QTest::newRow("long names") << QString(200, 'L') + "/" + QString(180, 'M') << true;
    // SQLite opens no database whose full path is longer than 512 bytes: the database kinds are
    // refused with the creation error, the settings files still arrive. On Windows a path past
    // MAX_PATH goes to SQLite's VFS for long paths, which takes up to 32,767 characters.
    QString beyondSQLite = QString(250, 'L') + "/" + QString(250, 'M');
#ifdef Q_OS_WIN
    beyondSQLite += "/" + QString(250, 'N') + "/" + QString(250, 'O');
    QTest::newRow("beyond 1,000 characters") << beyondSQLite << true;
#else
    QTest::newRow("beyond SQLite's path limit") << beyondSQLite << false;
#endif
}

void TestFaults::awkwardPaths()
{
    QFETCH(QString, folder);
    QFETCH(bool, databasesFit);
    if (folder.contains(u'"'))
        POSIX_ONLY("'\"' in file names");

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
        QVERIFY(result.err.contains("Error: Error creating database file:\ntw6import-cli: "
                                    + v6Folder + Platform::pathDelimiter + "System.db\n"));
    }
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, databasesFit ? 0 : 1);
    QVERIFY(QFile::exists(v6Folder + "/Blacklist.xml"));
}

void TestFaults::readOnlyDestination()
{
#ifdef Q_OS_WIN
    QSKIP("needs POSIX permissions and setpriv, which Windows does not have");
#else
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
    const QString err = unwrapped(result.err);

    // Nothing can be made there: the run ends before the first kind, naming the folder.
    QCOMPARE(err, "tw6import-cli: Cannot write to the version 6 data folder \"" + v6().chopped(1)
                      + "\": Permission denied.\n");
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 4);
    QVERIFY(QDir(v6()).isEmpty());
#endif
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
                             + " is a " + what
                             + ", not a table.\ntw6import-cli: This error ended the import in "
                             + fileName + ".\n");
    QVERIFY2(result.out.count('\n') == 1 && result.out.endsWith(" NOT imported (error)\n"),
             qPrintable(result.out));
    QCOMPARE(result.status, 4);
    QCOMPARE(snapshot(v6()), (QMap<QString, QByteArray>())); // nothing half-made is left
}

// A version 5 database that SQLite cannot read as one: the error that ends the run names the
// version 5 file, says that nothing was written for it and how to go on; the version 6 folder keeps
// what it had. Damage in a version 6 file is never blamed on the version 5 one.
void TestFaults::damagedVersion5Database_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage"); // what is done to the file, in the folder given first
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // after the question to replace the version 6 file

    const QString after = "). Nothing was written for it: the $FILE in the version 6 folder, if "
                          "there is one, stays as it was. To go on, repair the file (the sqlite3 "
                          "shell's .recover command saves what can still be read) or put back a "
                          "copy from a backup; or untick ";
    QTest::newRow("not a database")
        << "notes"
        << "PlayerNotes.db"
        << "v5 garbage" << 4
        << "Player Notes NOT imported (error)\nRing game settings NOT imported (not run: an error "
           "ended the import)\n"
        << "tw6import-cli: The version 5 file \"$V5\" is damaged (SQLite3 error: file is not a "
           "database"
               + after
               + "\"Player notes\" (on the command line: leave notes out of --only) and import "
                 "the rest.\ntw6import-cli: This error ended the import in PlayerNotes.db; the "
                 "kinds after it were not run.\n";
    QTest::newRow("a page overwritten")
        << "accounts"
        << "Accounts.db"
        << "v5 page" << 4
        << "Accounts NOT imported (error)\nRing game settings NOT imported (not run: an error "
           "ended the import)\n"
        << "tw6import-cli: The version 5 file \"$V5\" is damaged (SQLite3 error: database disk "
           "image is malformed"
               + after
               + "\"Player & house accounts\" (on the command line: leave accounts out of --only) "
                 "and import the rest.\ntw6import-cli: This error ended the import in Accounts.db; "
                 "the kinds after it were not run.\n";
    QTest::newRow("cut short")
        << "system"
        << "System.db"
        << "v5 cut" << 4
        << "System settings NOT imported (error)\nRing game settings NOT imported (not run: an "
           "error ended the import)\n"
        << "tw6import-cli: The version 5 file \"$V5\" is damaged (SQLite3 error: database disk "
           "image is malformed"
               + after
               + "\"System settings\" (on the command line: leave system out of --only) and "
                 "import the rest.\ntw6import-cli: This error ended the import in System.db; the "
                 "kinds after it were not run.\n";
    QTest::newRow("empty")
        << "language"
        << "Language.db"
        << "v5 empty" << 4
        << "Language settings NOT imported (error)\nRing game settings NOT imported (not run: an "
           "error ended the import)\n"
        << "tw6import-cli: The version 5 file \"$V5\" is damaged (it is empty" + after
               + "\"Language settings\" (on the command line: leave language out of --only) and "
                 "import the rest.\ntw6import-cli: This error ended the import in Language.db; "
                 "the kinds after it were not run.\n";
    // Read from a private copy, since a file in log mode needs one: named all the same.
    QTest::newRow("a page overwritten, log mode")
        << "accounts"
        << "Accounts.db"
        << "v5 page, log mode" << 4
        << "Accounts NOT imported (error)\nRing game settings NOT imported (not run: an error "
           "ended the import)\n"
        << "tw6import-cli: The version 5 file \"$V5\" is damaged (SQLite3 error: database disk "
           "image is malformed"
               + after
               + "\"Player & house accounts\" (on the command line: leave accounts out of --only) "
                 "and import the rest.\ntw6import-cli: This error ended the import in Accounts.db; "
                 "the kinds after it were not run.\n";
    QTest::newRow("version 6 file damaged")
        << "accounts"
        << "Accounts.db"
        << "v6 page" << 0 << "Accounts imported\nRing game settings imported\n"
        << "";
}

void TestFaults::damagedVersion5Database()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    if (damage.endsWith("log mode"))
        DbFixtures::createDatabase(v5(file), "PRAGMA journal_mode = WAL");
    // A good version 6 file of an earlier run, which must stay as it was.
    QVERIFY(runCli({"--only", kind, v5(), v6()}).status == 0);
    const QString damaged = damage.startsWith("v5") ? v5(file) : v6(file);
    QFile target(damaged);
    QVERIFY(target.open(QIODevice::ReadWrite));
    if (damage == "v5 garbage") {
        QVERIFY(target.resize(0));
        target.write(QByteArray("not a database, whatever its name says\n").repeated(100));
    } else if (damage == "v5 cut") {
        QVERIFY(target.resize(4096));
    } else if (damage == "v5 empty") {
        QVERIFY(target.resize(0));
    } else {
        QVERIFY(target.size() > 8192 && target.seek(4096)); // a page of a table, not the schema
        target.write(QByteArray(4096, '\xFF'));
    }
    target.close();
    m_v5Before = snapshot(v5());
    const QMap<QString, QByteArray> v6Before = snapshot(v6());

    const CliRun result = runCli({"--yes", "--only", kind + ",ring", v5(), v6()});
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, "tw6import-cli: Warning: WARNING: " + file
                             + " database file already exists in destination folder. Do you "
                               "want to overwrite it?\n"
                             + QString(err).replace("$V5", v5(file)).replace("$FILE", file));
    QCOMPARE(result.status, status);
    if (status != 0)
        QCOMPARE(snapshot(v6()), v6Before);
}

QTEST_GUILESS_MAIN(TestFaults)
#include "TestFaults.moc"
