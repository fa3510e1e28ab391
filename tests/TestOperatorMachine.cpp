#include "CliRunner.h"
#include "DbFixtures.h"
#include "PosixFiles.h"
#include "ScriptedMessages.h"
#include "TestFiles.h"

#include "core/ReplacementFile.h"
#include "report/RunReport.h"
#include "importers/SourceDatabase.h"
#include "importrun/ImportRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

// The machine an operator really has: a version 6 server that crashed or still runs, files of the
// server's account, a second run started by mistake, leftovers of a killed run, a report path typed
// carelessly. Run through the real command line; the version 5 folder keeps its names and bytes.
class TestOperatorMachine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oldSideFilesNeverReachTheNewFile_data();
    void oldSideFilesNeverReachTheNewFile();
    void databaseInUseIsKept_data();
    void databaseInUseIsKept();
    void targetWithASecondName_data();
    void targetWithASecondName();
    void oldFileUntouchedWhenTheKindDoesNotArrive();
    void sourceReadAsOneState();
    void newFileFollowsTheFolderDefaultAcl();
    void ownerThatCannotBeKeptIsNamed();
    void targetThatCannotBeReplaced_data();
    void targetThatCannotBeReplaced();
    void twoRunsIntoOneFolder();
    void replacedFilesKeepOwnerAndMode();
    void newFilesFollowTheUmask();
    void temporariesAreOwnerOnly();
    void sourceChangingWhileCopied_data();
    void sourceChangingWhileCopied();
    void journalGoneBeforeItsCopy();
    void leftoversOfAKilledRunCleared();
    void hiddenNameTakenByAFolder_data();
    void hiddenNameTakenByAFolder();
    void reportPath_data();
    void reportPath();
    void reportIntoTheFolderTheRunCreates_data();
    void reportIntoTheFolderTheRunCreates();
    void reportSaysIncompleteUntilTheRunEnds_data();
    void reportSaysIncompleteUntilTheRunEnds();
    void reportNotWrittenOverAFileThatTookItsPlace();
    void lockNameTakenBySomethingElse_data();
    void lockNameTakenBySomethingElse();
    void temporaryFolderForTheReportsFacts_data();
    void temporaryFolderForTheReportsFacts();
    void foldersComparedByIdentity_data();
    void foldersComparedByIdentity();
    void stopAfterTheLastKind();
    void dryRunPredictsTheRealRun_data();
    void dryRunPredictsTheRealRun();
    void dryRunWithAFullTemporaryFolder();

private:
    QString v5(const QString &name = {}) const { return m_dir->filePath("v5/" + name); }
    QString v6(const QString &name = {}) const { return m_dir->filePath("v6/" + name); }
    // A version 6 path as the program builds it from v6(): the folder without its trailing '/',
    // the system's delimiter and the name.
    QString built(const QString &name) const
    {
        return v6().chopped(1) + Platform::pathDelimiter + name;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, QByteArray> m_v5Before;
    QStringList m_unreplaceable; // made so by a test; made replaceable again in cleanup()
};

namespace {

// Every table of a database with its rows, as SQLite reads them: two files that give the same
// dump hold the same data.
QStringList dump(const QString &path)
{
    QStringList lines;
    for (const QString &table :
         DbFixtures::queryRows(path, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                     "ORDER BY name")) {
        lines << "table " + table;
        lines << DbFixtures::queryRows(path, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    }
    return lines;
}

// A database at path as a server that crashed leaves it: a journal of a transaction that did not
// end, or a log (and shared memory) of committed transactions that would drop Meta and add a table
// of its own if it were applied to another file.
void makeCrashedDatabase(const QString &path, const QString &side, const QString &scratch)
{
    const bool wal = side != "-journal";
    TSQLite3Database server;
    server.Open(scratch);
    server.Execute(wal ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" : "");
    server.Execute("CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT);"
                   "INSERT INTO Meta VALUES ('Version', '6.00');"
                   "CREATE TABLE Old (x);");
    if (wal)
        server.Execute("DROP TABLE Meta; CREATE TABLE Junk (x); INSERT INTO Junk VALUES (1);");
    else
        server.Execute("PRAGMA cache_size = 10; BEGIN;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 5000) INSERT INTO Old SELECT printf('%.300c', 'u') FROM n;");
    // The files as they are at this moment, as a crash would leave them.
    QFile::remove(path);
    QVERIFY(QFile::copy(scratch, path));
    for (const char *suffix : Platform::sqliteSideSuffixes) {
        if (QFile::exists(scratch + suffix))
            QVERIFY(QFile::copy(scratch + suffix, path + suffix));
    }
    QVERIFY(QFile::exists(path + (wal ? "-wal" : "-journal")));
}

// Another program with the database open as MODE says (see hold_database.cpp), until it goes.
class Holder
{
public:
    Holder(const QString &mode, const QString &path)
    {
        m_process.start(HOLD_DATABASE, {mode, path});
        m_ready = m_process.waitForReadyRead(20000)
                  && m_process.readAllStandardOutput().startsWith("ready");
    }
    ~Holder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(20000);
    }
    bool isReady() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// A file that the system will not let a rename replace: immutable (chattr +i, which needs root and
// a file system that can) here, read-only on Windows.
bool makeUnreplaceable(const QString &path, bool unreplaceable)
{
#ifdef Q_OS_WIN
    return QFile::setPermissions(path, unreplaceable ? QFile::ReadOwner
                                                     : QFile::ReadOwner | QFile::WriteOwner);
#else
    return QProcess::execute("chattr", {unreplaceable ? "+i" : "-i", path}) == 0;
#endif
}

// The system's words for a file that cannot be replaced or created where a folder is.
#ifdef Q_OS_WIN
const QString notPermitted = Platform::systemErrorText(ERROR_ACCESS_DENIED);
const QString isAFolder = notPermitted;
const QString heldOpen = Platform::systemErrorText(ERROR_SHARING_VIOLATION);
#else
const QString heldOpen; // never seen: a rename replaces an open file here
const QString notPermitted = QStringLiteral("Operation not permitted");
const QString isAFolder = QStringLiteral("Is a directory");

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}
#endif

#ifndef Q_OS_WIN
// The command line held where a test wants it: standard input is a pseudo-terminal, so a question
// waits for its answer, and standard output may be a FIFO filled up beforehand, so that the
// summary waits until the test reads it.
class HeldRun
{
public:
    explicit HeldRun(const QStringList &arguments, const QString &fullOutput = {})
    {
        m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_terminal < 0 || ::grantpt(m_terminal) != 0 || ::unlockpt(m_terminal) != 0)
            return;
        m_process.setStandardInputFile(QString::fromLocal8Bit(::ptsname(m_terminal)));
        if (!fullOutput.isEmpty()) {
            const QByteArray fifo = QFile::encodeName(fullOutput);
            ::mkfifo(fifo.constData(), 0600);
            m_output = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
            const int filler = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            const QByteArray block(4096, 'x');
            while (::write(filler, block.constData(), size_t(block.size())) > 0) {
            }
            ::close(filler);
            m_process.setStandardOutputFile(fullOutput);
        }
        m_process.setReadChannel(QProcess::StandardError); // where the questions are
        m_process.start(CLI_EXECUTABLE, arguments);
    }
    ~HeldRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
        if (m_output >= 0)
            ::close(m_output);
        if (m_terminal >= 0)
            ::close(m_terminal);
    }

    // True once the run asks its first question; by then the run has made its report file and
    // locked the version 6 folder.
    bool waitForQuestion()
    {
        while (!m_error.contains("[y/N] ")) {
            if (!m_process.waitForReadyRead(20000))
                return false;
            m_error += m_process.readAllStandardError();
        }
        return true;
    }
    void answer(const QByteArray &line)
    {
        (void)::write(m_terminal, line.constData(), line.size());
    }
    // Sends the signal and waits until the run has taken it: two of one kind that are both
    // pending are one, and a person's second Ctrl-C comes after the first was taken.
    void signal(int number)
    {
        const pid_t pid = pid_t(m_process.processId());
        ::kill(pid, number);
        QElapsedTimer waited;
        waited.start();
        while (pendingSignals(pid) & (1ULL << (number - 1)) && waited.elapsed() < 20000)
            QThread::msleep(1);
    }
    // Reads what the run wrote to the full FIFO, to its end, so that the run can end.
    void drainOutput()
    {
        if (m_output < 0)
            return;
        ::fcntl(m_output, F_SETFL, 0);
        char buffer[4096];
        while (::read(m_output, buffer, sizeof buffer) > 0) {
        }
    }
    bool waitForFinished()
    {
        const bool finished = m_process.waitForFinished(60000);
        m_error += m_process.readAllStandardError();
        return finished;
    }
    QString error() const { return QString::fromUtf8(m_error); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    static quint64 pendingSignals(pid_t pid)
    {
        QFile status(QString("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("State:") && (line.contains("zombie") || line.contains("dead")))
                return 0; // ended: it takes nothing more
            if (line.startsWith("ShdPnd:"))
                return line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
        return 0;
    }

    QProcess m_process;
    int m_terminal = -1;
    int m_output = -1;
    QByteArray m_error;
};
#endif

// What is in the folder besides the files the utility is meant to leave there.
// The summary line a dry run gives for a line of a real run: "System settings would be imported",
// "Ring game settings would NOT be found/imported".
QString dryRunLine(QString line)
{
    line.replace("(not run: an error ended the import)", "(not run: an error ended the dry run)");
    if (line.contains(" NOT "))
        return line.replace(" NOT ", " would NOT be ");
    return line.replace(" imported", " would be imported");
}

QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\.|-journal$|-wal$|-shm$"));
}

} // namespace

void TestOperatorMachine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("v6");
    QVERIFY(makeSampleFolder(v5()));
    m_v5Before = snapshot(v5());
}

void TestOperatorMachine::cleanup()
{
    for (const QString &path : std::exchange(m_unreplaceable, {}))
        makeUnreplaceable(path, false);
    QCOMPARE(snapshot(v5()), m_v5Before);
}

// A version 6 server that crashed left a journal or a log beside its database; the import must
// not leave them beside the new file, where the next program to open it would apply them.
void TestOperatorMachine::oldSideFilesNeverReachTheNewFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("old");

    QTest::newRow("journal of a crashed writer") << "system"
                                                 << "System.db"
                                                 << "-journal";
    QTest::newRow("log and shared memory of a crashed server") << "accounts"
                                                               << "Accounts.db"
                                                               << "-wal";
    QTest::newRow("log with no database beside it") << "notes"
                                                    << "PlayerNotes.db"
                                                    << "orphan";
    QTest::newRow("log beside a file that is no database") << "language"
                                                           << "Language.db"
                                                           << "not a database";
    QTest::newRow("log beside a link") << "system"
                                       << "System.db"
                                       << "link";
}

void TestOperatorMachine::oldSideFilesNeverReachTheNewFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, old);
    if (old == "link")
        POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");

    const QString target = v6(file);
    makeCrashedDatabase(target, old == "-journal" ? "-journal" : "-wal",
                        m_dir->filePath("server.db"));
    if (old == "orphan") {
        QVERIFY(QFile::remove(target));
    } else if (old == "not a database") {
        QVERIFY(QFile::remove(target));
        QVERIFY(TestFiles::writeFile(target, "not a database"));
    } else if (old == "link") {
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.db"), target));
    }
    const CliRun reference = runCli({"--yes", "--only", kind, v5(), m_dir->filePath("reference")});
    QCOMPARE(reference.status, 0);

    const CliRun result = runCli({"--yes", "--only", kind, v5(), v6()});
    QCOMPARE(result.status, 0);
    QCOMPARE(hiddenEntries(v6()), QStringList());
    QCOMPARE(dump(target), dump(m_dir->filePath("reference/" + file)));
    QCOMPARE(DbFixtures::queryRows(target, "PRAGMA integrity_check"), QStringList("ok"));
}

// A running version 6 server reads or writes the database: it is left as it is, the kind ends
// with the creation error that says why, and the run goes on.
//
// A program that merely has the file open, outside SQLite or idle in rollback mode, holds no lock.
// Where the system replaces open files it goes unseen and keeps reading the old file; Windows
// refuses to replace a file that another program holds open without sharing its deletion (as
// SQLite and most programs hold files), and that kind ends as above, with the system's reason.
void TestOperatorMachine::databaseInUseIsKept_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("a reader in a transaction") << "read";
    QTest::newRow("a writer in a transaction") << "write";
    QTest::newRow("an idle connection in log mode") << "wal";
    QTest::newRow("a program with the file open") << "open";
    QTest::newRow("a program's own lock on its first byte") << "lock";
}

void TestOperatorMachine::databaseInUseIsKept()
{
    QFETCH(QString, mode);
    if (mode == "lock")
        POSIX_ONLY("a POSIX record lock");
    const bool seen = mode != "open" || !Platform::openFilesCanBeReplaced;
    QCOMPARE(runCli({"--only", "notes", v5(), v6()}).status, 0);
    const QByteArray oldBytes = TestFiles::readFile(v6("PlayerNotes.db"));

    CliRun result;
    {
        const Holder server(mode, v6("PlayerNotes.db"));
        QVERIFY(server.isReady());
        result = runCli({"--yes", "--only", "notes,ring", v5(), v6()});
        if (mode != "wal" && seen)
            QCOMPARE(TestFiles::readFile(v6("PlayerNotes.db")), oldBytes);
    }
    QCOMPARE(hiddenEntries(v6()), QStringList());
    if (!seen) {
        QCOMPARE(result.out, QString("Player Notes imported\nRing game settings imported\n"));
        QCOMPARE(result.status, 0);
        return;
    }
    QCOMPARE(result.out, QString("Player Notes NOT imported\nRing game settings imported\n"));
    const QString box = "Error: Error creating database file:\ntw6import-cli: "
                        + built("PlayerNotes.db") + "\ntw6import-cli: ";
    const QString cause = "The file is in use by another program ("
                          + (mode == "open" ? heldOpen : "SQLite3 error: database is locked")
                          + "). Stop the Tablewright 6 server, then import again.\n";
    QVERIFY2(result.err.contains(box + cause), qPrintable(result.err));
    // Found before the operator is asked to replace it: no question about a file that stays.
    QVERIFY2(!result.err.contains("PlayerNotes.db database file already exists"),
             qPrintable(result.err));
    QCOMPARE(result.status, 1);
    QCOMPARE(dump(v6("PlayerNotes.db")).first(), QString("table Meta"));
}

// A version 6 database with a second name: a hard link kept as a quick backup, or a symbolic link
// to the real file on another disk. The take-over is the same as for a plain file: a server
// holding it under either name refuses it, and a crashed server's log is written into the old file
// (which the backup still names) before the new one takes the name. A symbolic link stays and the
// file it leads to is replaced.
void TestOperatorMachine::targetWithASecondName_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("server");
    QTest::newRow("hard link, crashed server's log") << "hard"
                                                     << "crashed";
    QTest::newRow("hard link, server running in log mode") << "hard"
                                                           << "wal";
    QTest::newRow("symbolic link, file elsewhere") << "symbolic"
                                                   << "none";
    QTest::newRow("symbolic link, server reading") << "symbolic"
                                                   << "read";
}

void TestOperatorMachine::targetWithASecondName()
{
    QFETCH(QString, link);
    QFETCH(QString, server);
    if (link == "symbolic")
        POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");
    const QString reference = m_dir->filePath("reference/Accounts.db");
    QCOMPARE(runCli({"--yes", "--only", "accounts", v5(), m_dir->filePath("reference")}).status, 0);
    QDir(m_dir->path()).mkpath("other");
    const QString other = m_dir->filePath("other/Accounts.db");
    QString file = v6("Accounts.db"); // the file the server has open
    if (link == "hard") {
        if (server == "crashed")
            makeCrashedDatabase(file, "-wal", m_dir->filePath("server.db"));
        else
            QVERIFY(QFile::copy(reference, file));
        QVERIFY(TestFiles::makeHardLink(file, other));
        file = other;
    } else {
        QVERIFY(QFile::copy(reference, other));
        QVERIFY(TestFiles::writeFile(other + "-wal", "")); // an empty log, stale by any measure
        QVERIFY(QFile::link(other, v6("Accounts.db")));
        QVERIFY(TestFiles::writeFile(v6("Accounts.db-journal"), "beside the link, not SQLite's"));
        file = other;
    }
    const QByteArray before = TestFiles::readFile(file);

    CliRun result;
    {
        std::optional<Holder> holder;
        if (server == "wal" || server == "read") {
            holder.emplace(server, file);
            QVERIFY(holder->isReady());
        }
        result = runCli({"--yes", "--only", "accounts", v5(), v6()});
        if (holder) {
            QCOMPARE(result.out, QString("Accounts NOT imported\n"));
            QVERIFY2(result.err.contains("The file is in use by another program (SQLite3 error: "
                                         "database is locked)"),
                     qPrintable(result.err));
            if (server == "read")
                QCOMPARE(TestFiles::readFile(file), before);
            // The server's own log and shared memory are still there beside the name it uses.
            if (server == "wal")
                QVERIFY(QFile::exists(file + "-wal") && QFile::exists(file + "-shm"));
        }
    }
    // What was planted beside the link is no side file of the database, and stays.
    QCOMPARE(hiddenEntries(v6()),
             link == "symbolic" ? QStringList("Accounts.db-journal") : QStringList());
    if (server == "wal" || server == "read")
        return;
    QCOMPARE(hiddenEntries(m_dir->filePath("other")), QStringList());
    QCOMPARE(result.out, QString("Accounts imported\n"));
    QCOMPARE(result.status, 0);
    QCOMPARE(QFileInfo(v6("Accounts.db")).isSymLink(), link == "symbolic");
    QCOMPARE(dump(v6("Accounts.db")), dump(reference));
    QVERIFY(!QFile::exists(v6("Accounts.db-wal")));
    if (link == "hard") {
        // The backup holds the old file with the crashed server's committed change in it.
        QCOMPARE(DbFixtures::queryRows(other, "SELECT name FROM sqlite_master WHERE name = 'Junk'"),
                 QStringList("Junk"));
        QCOMPARE(DbFixtures::queryRows(other, "PRAGMA integrity_check"), QStringList("ok"));
    } else {
        QVERIFY(!QFile::exists(other + "-wal"));
        QCOMPARE(TestFiles::readFile(v6("Accounts.db-journal")),
                 QByteArray("beside the link, not SQLite's"));
    }
}

// Taking the old database out of use writes nothing into it: after an error (or a stop) it is the
// same file, byte for byte, still in log mode.
void TestOperatorMachine::oldFileUntouchedWhenTheKindDoesNotArrive()
{
    QCOMPARE(runCli({"--only", "notes", v5(), v6()}).status, 0);
    {
        TSQLite3Database server;
        server.Open(v6("PlayerNotes.db"), TSQLite3Database::OpenMode::ReadWriteExisting);
        server.Execute("PRAGMA journal_mode = WAL");
    }
    const QByteArray before = TestFiles::readFile(v6("PlayerNotes.db"));
    const QString view = m_dir->filePath("view");
    QVERIFY(copyFolderFiles(v5(), view));
    QFile::remove(view + "/PlayerNotes.db");
    DbFixtures::createDatabase(view + "/PlayerNotes.db", "CREATE VIEW Notes AS SELECT 1 AS x");

    const CliRun result = runCli({"--yes", "--only", "notes", view, v6()});
    QCOMPARE(result.status, 4);
    QCOMPARE(TestFiles::readFile(v6("PlayerNotes.db")), before);
    QCOMPARE(DbFixtures::queryRows(v6("PlayerNotes.db"), "PRAGMA journal_mode"),
             QStringList("wal"));
    QCOMPARE(hiddenEntries(v6()), QStringList());
}

// A version 5 server in rollback mode cannot commit between two tables of one kind: the import
// reads them all in one read transaction.
void TestOperatorMachine::sourceReadAsOneState()
{
    TSQLite3Database server;
    server.Open(v5("Accounts.db"), TSQLite3Database::OpenMode::ReadWriteExisting);
    {
        SourceDatabase source(v5("Accounts.db"), m_dir->filePath("copy"), {}, {});
        QVERIFY(!source.isPrivateCopy());
        QVERIFY_THROWS_EXCEPTION(ESQLite3Error, server.Execute("UPDATE Players SET Balance = 0"));
    }
    server.Execute("BEGIN; SELECT 1; ROLLBACK");
    QCOMPARE(snapshot(v5()), m_v5Before);
}

// A new file gets what the system gives any new file in its folder: with a default ACL there, the
// server's account can write it.
void TestOperatorMachine::newFileFollowsTheFolderDefaultAcl()
{
    POSIX_ONLY("POSIX ACLs");
    if (QStandardPaths::findExecutable("setfacl").isEmpty())
        QSKIP("setfacl is not installed");
    const CliRun set = runCommand("setfacl", {"-d", "-m", "u:nobody:rw", v6()});
    if (set.status != 0)
        QSKIP("the file system takes no ACLs here");
    QCOMPARE(runCli({"--only", "notes,ring", v5(), v6()}).status, 0);
    for (const char *file : {"PlayerNotes.db", "RingGames.xml"}) {
        const CliRun acl = runCommand("getfacl", {"-p", v6(file)});
        // Effective as granted: the mask was left as the system made it.
        QVERIFY2(acl.out.contains("user:nobody:rw-\n") && acl.out.contains("mask::rw"),
                 qPrintable(acl.out));
    }
}

// An operator who is not the administrator cannot give the new file the old one's owner: the
// summary line and the report say so, with the owner it had, so that it can be put right.
void TestOperatorMachine::ownerThatCannotBeKeptIsNamed()
{
    POSIX_ONLY("POSIX owners");
#ifndef Q_OS_WIN
    if (::geteuid() != 0)
        QSKIP("needs root, to give files to two other accounts");
    QCOMPARE(runCli({"--only", "system", v5(), v6()}).status, 0);
    QVERIFY(::chown(QFile::encodeName(v6("System.db")).constData(), 1, 1) == 0); // daemon
    QVERIFY(::chmod(QFile::encodeName(v6("System.db")).constData(), 0666) == 0);
    for (const QString &folder : {m_dir->path(), v5(), v6()})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    const QString report = m_dir->filePath("report.txt");
    const CliRun result
        = runCommand("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", CLI_EXECUTABLE,
                                 "--yes", "--only", "system", "--report", report, v5(), v6()});
    const QString note = "\"" + built("System.db")
                         + "\" now belongs to nobody:nogroup and no longer to daemon:daemon, as "
                           "the old file did: only an administrator can give it back (chown "
                           "daemon:daemon)";
    // An owner not kept is no data lost: the status stays 0, and standard error says it too.
    QCOMPARE(result.out, "System settings imported: " + note + ", see the report\n");
    QCOMPARE(unwrapped(result.err),
             "tw6import-cli: Warning: WARNING: System.db database file already exists in "
             "destination folder. Do you want to overwrite it?\ntw6import-cli: System settings: "
                 + note + "; listed in \"" + report + "\"\n");
    QCOMPARE(result.status, 0);
    QVERIFY2(TestFiles::readFile(report).contains(("owner not kept: " + note).toUtf8()),
             TestFiles::readFile(report).constData());
#endif
}

// A target that the system will not let go (immutable, or read-only on Windows): a database kind
// ends with the creation error and the run goes on; a settings file ends the run, as any write
// error does.
void TestOperatorMachine::targetThatCannotBeReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::newRow("database") << "system"
                              << "System.db";
    QTest::newRow("settings file") << "ring"
                                   << "RingGames.xml";
}

void TestOperatorMachine::targetThatCannotBeReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QCOMPARE(runCli({"--only", kind, v5(), v6()}).status, 0);
    const QMap<QString, QByteArray> before = snapshot(v6());
    if (!makeUnreplaceable(v6(file), true))
        QSKIP("files cannot be made immutable here (needs root and a file system that can)");
    m_unreplaceable << v6(file);

    const CliRun result = runCli({"--yes", "--only", kind + ",buddy", v5(), v6()});
    const QString refused = "Cannot create file \"" + built(file) + "\". " + notPermitted;
    if (kind == "system") {
        QVERIFY2(result.err.contains("Error: Error creating database file:\ntw6import-cli: "
                                     + built(file) + "\ntw6import-cli: " + refused + "\n"),
                 qPrintable(result.err));
        QCOMPARE(result.out,
                 QString("System settings NOT imported\nBuddy list settings imported\n"));
        QCOMPARE(result.status, 1);
    } else {
        QVERIFY2(result.err.endsWith("tw6import-cli: " + refused
                                     + ".\ntw6import-cli: This error ended the import "
                                       "in RingGames.xml; the kinds after it were not run.\n"),
                 qPrintable(result.err));
        QCOMPARE(result.status, 4);
    }
    QCOMPARE(snapshot(v6()).value(file), before.value(file));
    QCOMPARE(hiddenEntries(v6()), QStringList());
}

// A second run started by mistake while the first is under way is refused at once; whichever
// imports, every file is whole and nothing is left behind.
void TestOperatorMachine::twoRunsIntoOneFolder()
{
    const QString refusal = "tw6import-cli: Another import into the version 6 data folder \""
                            + v6().chopped(1)
                            + "\" is under way. Wait until it has ended, then import again.\n";
    {
        const Platform::FolderLock otherRun(v6().chopped(1));
        QVERIFY(otherRun.isHeld());
        const CliRun refused = runCli({"--yes", v5(), v6()});
        QCOMPARE(refused.status, 4);
        QCOMPARE(refused.err, refusal);
        QCOMPARE(refused.out, QString());
        QCOMPARE(snapshot(v6()).keys(), QStringList(Platform::FolderLock::lockFileName()));
    }

    const QString big = m_dir->filePath("big");
    QVERIFY(makeBenchFolder(big));
    QProcess first, second;
    for (QProcess *run : {&first, &second})
        run->start(CLI_EXECUTABLE, {"--yes", big, v6()});
    for (QProcess *run : {&first, &second})
        QVERIFY(run->waitForFinished(120000));

    // The benchmark's folder holds repeated keys: a run that imports it skips rows (status 5).
    const QList<int> statuses{first.exitCode(), second.exitCode()};
    QVERIFY2(statuses.count(5) >= 1, qPrintable(QString::number(statuses[0])));
    for (QProcess *run : {&first, &second}) {
        if (run->exitCode() == 5)
            continue;
        QCOMPARE(run->exitCode(), 4);
        QCOMPARE(unwrapped(programText(run->readAllStandardError())), refusal);
    }
    QCOMPARE(hiddenEntries(v6()), QStringList());
    QCOMPARE(runCli({"--yes", big, m_dir->filePath("reference")}).status, 5);
    for (const char *file : {"System.db", "Language.db", "Accounts.db", "PlayerNotes.db"}) {
        QCOMPARE(DbFixtures::queryRows(v6(file), "PRAGMA integrity_check"), QStringList("ok"));
        QCOMPARE(dump(v6(file)), dump(m_dir->filePath("reference/") + file));
    }
}

// The server's account owns its files and keeps others out: a replaced file stays so.
void TestOperatorMachine::replacedFilesKeepOwnerAndMode()
{
    POSIX_ONLY("file owners, POSIX permission bits and extended attributes");
#ifndef Q_OS_WIN
    if (::geteuid() != 0)
        QSKIP("only root can give files to another account");
    QCOMPARE(runCli({"--only", "accounts,ring", v5(), v6()}).status, 0);
    for (const auto &[file, mode] : {std::pair{"Accounts.db", 0600}, {"RingGames.xml", 0640}}) {
        const QByteArray path = QFile::encodeName(v6(file));
        QCOMPARE(::chown(path.constData(), 4242, 4243), 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        QCOMPARE(::setxattr(path.constData(), "user.origin", "server", 6, 0), 0);
    }

    QCOMPARE(runCli({"--yes", "--only", "accounts,ring", v5(), v6()}).status, 0);
    for (const auto &[file, mode] : {std::pair{"Accounts.db", 0600}, {"RingGames.xml", 0640}}) {
        struct stat info
        {
        };
        const QByteArray path = QFile::encodeName(v6(file));
        QCOMPARE(::stat(path.constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(4242));
        QCOMPARE(info.st_gid, gid_t(4243));
        QCOMPARE(info.st_mode & 07777, mode_t(mode));
        char value[16] = {};
        QCOMPARE(::getxattr(path.constData(), "user.origin", value, sizeof value), ssize_t(6));
        QCOMPARE(QByteArray(value), QByteArray("server"));
    }
#endif
}

void TestOperatorMachine::newFilesFollowTheUmask()
{
    POSIX_ONLY("bash and a umask");
#ifndef Q_OS_WIN
    const CliRun result = runCommand("bash", {"-c", "umask 027; exec \"$0\" \"$@\"", CLI_EXECUTABLE,
                                              "--only", "system,buddy", v5(), v6()});
    QCOMPARE(result.status, 0);
    QCOMPARE(modeOf(v6("System.db")) & 07777, mode_t(0640));
    QCOMPARE(modeOf(v6("BuddyLists.xml")) & 07777, mode_t(0640));
#endif
}

// Nobody else may read the data on its way to an old file's place, and nothing planted at a hidden
// name is written into. A new file has what the system gives any new file there from the start.
void TestOperatorMachine::temporariesAreOwnerOnly()
{
    POSIX_ONLY("POSIX permission bits and links");
#ifndef Q_OS_WIN
    const QString outside = m_dir->filePath("outside");
    QVERIFY(TestFiles::writeFile(outside, "keep"));
    QVERIFY(QFile::link(outside, Platform::ReplacementFile::temporaryPathFor(v6("System.db"))));
    {
        Platform::ReplacementFile target(v6("System.db"));
        target.create().write("new");
        QCOMPARE(modeOf(target.temporaryPath()) & 07777, mode_t(0666 & ~currentUmask()));
        QVERIFY(S_ISREG(modeOf(target.temporaryPath())));
    }
    QVERIFY(TestFiles::writeFile(v6("System.db"), "old"));
    {
        Platform::ReplacementFile target(v6("System.db"));
        target.create().write("new");
        QCOMPARE(modeOf(target.temporaryPath()) & 07777, mode_t(0600));
    }
    QCOMPARE(TestFiles::readFile(outside), QByteArray("keep"));
    Platform::copyFile(v5("System.db"), v6("copy"));
    QCOMPARE(modeOf(v6("copy")) & 07777, mode_t(0600));
#endif
}

// A version 5 server still writing while its files are copied (here: a row committed between two
// looks): the copy is made again once it holds still, and refused if it never does.
void TestOperatorMachine::sourceChangingWhileCopied_data()
{
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("error");
    QTest::newRow("once") << 1 << "";
    QTest::newRow("all the time")
        << std::numeric_limits<int>::max()
        << "Cannot read file \"$SOURCE\". It changed while it was being copied: stop the "
           "Tablewright 5 server, then import again";
    QTest::newRow("until the operator stops") << -1 << "stopped";
}

void TestOperatorMachine::sourceChangingWhileCopied()
{
    QFETCH(int, changes);
    QFETCH(QString, error);
    const QString source = m_dir->filePath("live/Accounts.db");
    QDir().mkpath(m_dir->filePath("live"));
    TSQLite3Database server;
    server.Open(source);
    server.Execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                   "PRAGMA synchronous = OFF;"
                   "CREATE TABLE House (Name, Value); INSERT INTO House VALUES ('a', '1');");
    int written = 0;
    const auto writeWhileCopying = [&] {
        if (written < changes || changes < 0)
            server.Execute(QString("INSERT INTO House VALUES ('w%1', '1')").arg(++written));
        return changes < 0 && written > 1;
    };
    const QString copy = v6(".Accounts.db.tw6import-source");
    try {
        SourceDatabase database(source, copy, writeWhileCopying, {});
        QCOMPARE(QString(), error);
        QVERIFY(database.isPrivateCopy());
        QCOMPARE(DbFixtures::queryRows(copy, "SELECT count(*) FROM House"),
                 QStringList(QString::number(1 + written)));
    } catch (const EImportError &raised) {
        QCOMPARE(raised.message(),
                 error.replace("$SOURCE",
                               QDir::toNativeSeparators(QFileInfo(source).canonicalFilePath())));
    }
    QCOMPARE(hiddenEntries(v6()), QStringList());
}

// A version 5 writer that commits between the look at its journal and the copy of it takes the
// journal away: that is a change like any other, and the copy is made again.
void TestOperatorMachine::journalGoneBeforeItsCopy()
{
    const QString source = m_dir->filePath("live/Accounts.db");
    QDir().mkpath(m_dir->filePath("live"));
    TSQLite3Database server;
    server.Open(source);
    server.Execute("CREATE TABLE House (Name, Value); INSERT INTO House VALUES ('a', '1');"
                   "BEGIN; INSERT INTO House VALUES ('b', '1');");
    QVERIFY(QFile::exists(source + "-journal"));
    bool committed = false;
    const QString copy = v6(".Accounts.db.tw6import-source");
    const auto commitOnce = [&] {
        if (!committed)
            server.Execute("COMMIT");
        committed = true;
        return false;
    };
    {
        SourceDatabase database(source, copy, commitOnce, {});
        QVERIFY(database.isPrivateCopy());
        QCOMPARE(DbFixtures::queryRows(copy, "SELECT Name FROM House"), QStringList({"a", "b"}));
    }
    QVERIFY(committed);
    QCOMPARE(hiddenEntries(v6()), QStringList());
}

// A run killed at any point leaves hidden files of every kind; the next run clears them all.
void TestOperatorMachine::leftoversOfAKilledRunCleared()
{
    for (const KindSpec &kind : importKinds) {
        const QString temporary = Platform::ReplacementFile::temporaryPathFor(v6(kind.fileName));
        for (const QString &hidden : {temporary, temporary + "-source"}) {
            QVERIFY(TestFiles::writeFile(hidden, "left"));
            for (const char *suffix : Platform::sqliteSideSuffixes)
                QVERIFY(TestFiles::writeFile(hidden + suffix, "left"));
        }
    }
    // Not a name of ours, though it starts like one: left alone.
    const QString notOurs = v6(".Blacklist.xml.tw6import-source-shm.x");
#ifdef Q_OS_WIN
    QVERIFY(TestFiles::writeFile(notOurs, "not ours"));
#else
    QVERIFY(QFile::link("nowhere", notOurs));
#endif
    QCOMPARE(runCli({"--only", "ring", v5(), v6()}).status, 0);
    QCOMPARE(hiddenEntries(v6()), QStringList(".Blacklist.xml.tw6import-source-shm.x"));
}

// Something that cannot be cleared away at a hidden name: the error names that name.
void TestOperatorMachine::hiddenNameTakenByAFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::newRow("database") << "language"
                              << "Language.db";
    QTest::newRow("settings file") << "tournaments"
                                   << "Tournaments.xml";
}

void TestOperatorMachine::hiddenNameTakenByAFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    const QString hidden = Platform::ReplacementFile::temporaryPathFor(built(file));
    QVERIFY(QDir().mkpath(hidden));
    const CliRun result = runCli({"--only", kind, v5(), v6()});
    const QString error = "Cannot create file \"" + hidden + "\". " + isAFolder;
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QCOMPARE(result.status, kind == "language" ? 1 : 4);
    QVERIFY(!QFile::exists(v6(file)));
}

// --report FILE never takes the place of a file of either folder, writes into what is no file,
// and "-" is standard output.
// $V5, $V6: the two folders; $T: the test's folder; $D: the system's delimiter.
void TestOperatorMachine::reportPath_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("a version 5 file")
        << "$V5/System.db" << 2
        << "the report file \"$V5/System.db\" is in the version 5 data folder, which is never "
           "written";
    QTest::newRow("a version 6 file of the run")
        << "$V6/Accounts.db" << 2
        << "the report file \"$V6/Accounts.db\" would replace the version 6 file "
           "\"$V6$DAccounts.db\"";
    QTest::newRow("a version 6 file through a linked folder")
        << "$T/v6link/PlayerNotes.db-wal" << 2
        << "the report file \"$T/v6link/PlayerNotes.db-wal\" would replace the version 6 file "
           "\"$V6$DPlayerNotes.db\"";
    QTest::newRow("another name of a version 6 file")
        << "$T/hardlink" << 2
        << "the report file \"$T/hardlink\" would replace the version 6 file \"$V6$DAccounts.db\"";
    QTest::newRow("the lock's name through a linked folder")
        << "$T/v6link/.tw6import.lock" << 2
        << "the report file \"$T/v6link/.tw6import.lock\" would replace the import's lock";
    QTest::newRow("a block device")
        << "$T/disk" << 2
        << "the report file \"$T/disk\" is a block device: a report would overwrite the disk";
    QTest::newRow("a folder") << "$T/v6link" << 2
                              << "the report file \"$T/v6link\" is a folder, not a file";
    QTest::newRow("a file that cannot be replaced")
        << "$T/kept.txt" << 2 << "Cannot create file \"$T/kept.txt\". $NOTPERMITTED";
    QTest::newRow("a file under /dev/shm") << "/dev/shm/$NAME" << 0 << "";
    QTest::newRow("standard output by its name") << "/dev/stdout" << 0 << "";
    QTest::newRow("a FIFO that is read") << "$T/fifo" << 0 << "";
    QTest::newRow("a FIFO nobody reads")
        << "$T/lonely" << 4 << "Cannot open file \"$T/lonely\". No program is reading it";
    QTest::newRow("standard output") << "-" << 0 << "";
#ifdef Q_OS_WIN
    QTest::newRow("the null device") << "NUL" << 0 << "";
#else
    QTest::newRow("the null device") << "/dev/null" << 0 << "";
#endif
}

void TestOperatorMachine::reportPath()
{
    QFETCH(QString, report);
    QFETCH(int, status);
    QFETCH(QString, error);
    const QString shmName = "tw6import-report-" + QFileInfo(m_dir->path()).fileName();
    const auto expand = [&](QString text) {
        return text.replace("$V5", v5().chopped(1))
            .replace("$V6", v6().chopped(1))
            .replace("$T", m_dir->path())
            .replace("$D", Platform::pathDelimiter)
            .replace("$NAME", shmName)
            .replace("$NOTPERMITTED", notPermitted);
    };
    report = expand(report);
    const QString kept = m_dir->filePath("kept.txt");
    if (!report.startsWith(v5()) && !report.startsWith(v6()) && report != "-" && report != "NUL"
        && report != kept)
        POSIX_ONLY("POSIX links, devices and FIFOs");
    QCOMPARE(runCli({"--only", "accounts", v5(), v6()}).status, 0);
    if (report == kept) {
        QVERIFY(TestFiles::writeFile(kept, "kept"));
        if (!makeUnreplaceable(kept, true))
            QSKIP("files cannot be made immutable here (needs root and a file system that can)");
        m_unreplaceable << kept;
    }
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(v6(), m_dir->filePath("v6link")));
    QVERIFY(TestFiles::makeFifo(m_dir->filePath("fifo")));
    QVERIFY(TestFiles::makeFifo(m_dir->filePath("lonely")));
    QVERIFY(TestFiles::makeHardLink(v6("Accounts.db"), m_dir->filePath("hardlink")));
    // A disk that is not there (loop device 255): were it written, nothing could be lost.
    const QByteArray disk = QFile::encodeName(m_dir->filePath("disk"));
    if (report.endsWith("/disk") && ::mknod(disk.constData(), S_IFBLK | 0600, makedev(7, 255)) != 0)
        QSKIP("only root can make a device node");
    if (report.startsWith("/dev/shm/") && !QFileInfo("/dev/shm").isDir())
        QSKIP("no /dev/shm here");
    QProcess reader;
    reader.setStandardOutputFile(m_dir->filePath("read"));
    reader.start("cat", {m_dir->filePath("fifo")});
#endif
    const QMap<QString, QByteArray> v6Before = snapshot(v6());

    const CliRun result = runCli({"--yes", "--only", "system", "--report", report, v5(), v6()});
#ifndef Q_OS_WIN
    // Lets the reader end if nothing was written to it (and does nothing if it has ended).
    ::close(::open(QFile::encodeName(m_dir->filePath("fifo")).constData(), O_WRONLY | O_NONBLOCK));
    QVERIFY(reader.waitForFinished(20000));
#endif
    QCOMPARE(result.status, status);
    if (!error.isEmpty())
        QVERIFY2(result.err.contains(expand(error)), qPrintable(result.err));
    if (status == 2) {
        QCOMPARE(snapshot(v6()), v6Before);
        QCOMPARE(result.out, QString()); // nothing was imported
    }
    if (report == kept)
        QCOMPARE(TestFiles::readFile(kept), QByteArray("kept"));
    if (report == "-" || report == "/dev/stdout")
        QVERIFY(result.out.contains("System settings imported\n")
                && result.out.contains("\nSystem.db: imported ("));
#ifndef Q_OS_WIN
    if (report.endsWith("/fifo"))
        QVERIFY(TestFiles::readFile(m_dir->filePath("read")).contains("\nSystem.db: imported ("));
    for (const QString &stream : {m_dir->filePath("fifo"), m_dir->filePath("lonely")})
        QVERIFY(S_ISFIFO(modeOf(stream)));
    QVERIFY(S_ISCHR(modeOf("/dev/null")));
    if (report.endsWith("/disk"))
        QVERIFY(S_ISBLK(modeOf(report)));
    if (report.startsWith("/dev/shm/")) {
        const QByteArray written = TestFiles::readFile(report);
        QFile::remove(report);
        QVERIFY2(written.startsWith("program: ") && written.contains("\nSystem.db: imported ("),
                 written.constData());
    }
#endif
}

// --report naming a file of the version 6 folder that the run is about to create, however it is
// spelt: refused before anything is imported, the folder not even created.
void TestOperatorMachine::reportIntoTheFolderTheRunCreates_data()
{
    QTest::addColumn<QString>("report"); // $T: the test's folder, the working folder of the run
    QTest::newRow("relative, from the working folder") << "./new6/Accounts.db";
    QTest::newRow("absolute") << "$T/new6/Accounts.db";
    QTest::newRow("two delimiters") << "new6//Accounts.db";
    QTest::newRow("through a parent") << "new6/../new6/Accounts.db-wal";
}

void TestOperatorMachine::reportIntoTheFolderTheRunCreates()
{
    QFETCH(QString, report);
    report.replace("$T", m_dir->path());
    const CliRun result
        = runCli({"--yes", "--only", "accounts", "--report", report, v5(), "new6"}, m_dir->path());
    QCOMPARE(result.err, "tw6import-cli: the folder of the report file \"" + report
                             + "\" does not exist\ntw6import-cli: Try 'tw6import-cli --help'.\n");
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 2);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("new6")));
}

// A report file says from the run's start that it is incomplete, until the run writes the whole
// report in its place: a second stop, SIGTERM after SIGINT or a kill leaves it saying so, never
// what an earlier run wrote there.
void TestOperatorMachine::reportSaysIncompleteUntilTheRunEnds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("signals_"); // each sent once the one before has been taken
    QTest::addColumn<QString>("ended");       // what the report says in the end

    const QString incomplete = "not yet, or never: this report is INCOMPLETE.";
#ifndef Q_OS_WIN
    QTest::newRow("a second Ctrl-C") << "r.txt" << QList<int>{SIGINT, SIGINT} << incomplete;
    QTest::newRow("SIGTERM after SIGINT") << "r.json" << QList<int>{SIGINT, SIGTERM} << incomplete;
    QTest::newRow("a kill") << "r.txt" << QList<int>{SIGKILL} << incomplete;
    QTest::newRow("one Ctrl-C: the whole report")
        << "r.json" << QList<int>{SIGINT} << "stopped by the operator";
#endif
}

void TestOperatorMachine::reportSaysIncompleteUntilTheRunEnds()
{
    POSIX_ONLY("POSIX signals, FIFOs and pseudo-terminals");
#ifndef Q_OS_WIN
    QFETCH(QString, name);
    QFETCH(QList<int>, signals_);
    QFETCH(QString, ended);
    QCOMPARE(runCli({"--only", "accounts", v5(), v6()}).status, 0);
    const QString report = m_dir->filePath(name);
    const QByteArray earlier = "run: import\nrun ended: completed\nSystem.db: outcome: imported\n";
    QVERIFY(TestFiles::writeFile(report, earlier));

    // Held at the question whether to replace Accounts.db, and, once stopped, at its summary.
    HeldRun run({"--report", report, v5(), v6()}, m_dir->filePath("out"));
    QVERIFY2(run.waitForQuestion(), qPrintable(run.error()));
    QVERIFY(TestFiles::readFile(report) != earlier);
    for (const int signal : signals_)
        run.signal(signal);
    run.drainOutput();
    QVERIFY(run.waitForFinished());

    const QByteArray written = TestFiles::readFile(report);
    QString end;
    if (name.endsWith(".json")) {
        QJsonParseError error{};
        const QJsonObject json = QJsonDocument::fromJson(written, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        end = json["ended"].toString();
    } else {
        for (const QString &line : QString::fromUtf8(written).split(u'\n')) {
            if (line.startsWith("run ended: "))
                end = line.mid(11).trimmed();
        }
    }
    QVERIFY2(end.startsWith(ended), written.constData());
    if (end.contains("INCOMPLETE")) {
        QVERIFY2(!written.contains("System.db"), written.constData()); // no kind
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 130);
    }
#endif
}

// The report replaces only the file the run made at its start: a file that took its place during
// the run (here by a rename, as an import's own files arrive) is left as it is, and the run says
// so.
void TestOperatorMachine::reportNotWrittenOverAFileThatTookItsPlace()
{
    POSIX_ONLY("a pseudo-terminal");
#ifndef Q_OS_WIN
    QCOMPARE(runCli({"--only", "accounts", v5(), v6()}).status, 0);
    const QString report = m_dir->filePath("r.txt");
    const QString other = m_dir->filePath("other");
    QVERIFY(TestFiles::writeFile(other, "another file"));

    HeldRun run({"--report", report, v5(), v6()});
    QVERIFY2(run.waitForQuestion(), qPrintable(run.error()));
    QVERIFY(TestFiles::readFile(report).contains("INCOMPLETE"));
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(report).constData()),
             0);
    run.answer("y\n");
    QVERIFY(run.waitForFinished());

    QCOMPARE(run.exitCode(), 4);
    QVERIFY2(unwrapped(run.error())
                 .endsWith("tw6import-cli: Cannot write the report to \"" + report
                           + "\": the file there is no longer the one this run made at "
                             "its start.\n"),
             qPrintable(run.error()));
    QCOMPARE(TestFiles::readFile(report), QByteArray("another file"));
    QCOMPARE(DbFixtures::queryRows(v6("Accounts.db"), "PRAGMA integrity_check"), QStringList("ok"));
#endif
}

// Something at the lock's name that is no plain file of this account: the run says what is there
// and that it may be removed, and once it is, the import runs.
void TestOperatorMachine::lockNameTakenBySomethingElse_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link") << "link"
                            << "a symbolic link";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
    QTest::newRow("a socket") << "socket"
                              << "a socket";
    QTest::newRow("a FIFO") << "fifo"
                            << "a FIFO";
    QTest::newRow("another account's file in a sticky folder")
        << "other account"
        << "a file of another account (user ID 4242), which this import cannot open (Permission "
           "denied)";
}

void TestOperatorMachine::lockNameTakenBySomethingElse()
{
    POSIX_ONLY("POSIX links, sockets, FIFOs and accounts");
#ifndef Q_OS_WIN
    QFETCH(QString, what);
    QFETCH(QString, said);
    const QString lock = built(Platform::FolderLock::lockFileName());
    QStringList command{CLI_EXECUTABLE};
    if (what == "link") {
        QVERIFY(QFile::link(m_dir->filePath("elsewhere"), lock));
    } else if (what == "folder") {
        QVERIFY(QDir().mkpath(lock));
    } else if (what == "socket") {
        if (!TestFiles::makeSocket(lock))
            QSKIP("temporary path too long for a socket");
    } else if (what == "fifo") {
        QVERIFY(TestFiles::makeFifo(lock));
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can leave a file of another account");
        QVERIFY(TestFiles::writeFile(lock, ""));
        QCOMPARE(::chown(QFile::encodeName(lock).constData(), 4242, 4242), 0);
        QCOMPARE(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
        QCOMPARE(::chmod(QFile::encodeName(v6()).constData(), 01777), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        command
            = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    }
    const auto cli = [&] {
        return runCommand(command.first(),
                          command.mid(1) + QStringList{"--only", "system", v5(), v6()});
    };
    const CliRun result = cli();
    QCOMPARE(unwrapped(result.err),
             "tw6import-cli: Cannot lock the version 6 data folder \"" + v6().chopped(1) + "\": \""
                 + lock + "\" is " + said
                 + ". An import keeps its lock file at that name; what is there may be "
                   "removed when no import is running. Then import again.\n");
    QCOMPARE(result.out, QString());
    QCOMPARE(result.status, 4);
    QVERIFY(Platform::entryExists(lock));
    QCOMPARE(snapshot(v6()).keys(), QStringList(Platform::FolderLock::lockFileName()));

    if (what == "folder")
        QVERIFY(QDir(lock).removeRecursively());
    else
        QVERIFY(QFile::remove(lock));
    QCOMPARE(cli().status, 0);
    QVERIFY(!Platform::entryExists(lock));
#endif
}

// A run keeps its report's facts in the temporary folder (TMPDIR), with --report or without: when
// they do not fit there, or cannot be written, the error names the folder and the system's reason.
void TestOperatorMachine::temporaryFolderForTheReportsFacts_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::newRow("full") << "small"
                          << "write the report's temporary file in the temporary folder "
                             "\"$TMP\" (TMPDIR): No space left on device.";
    QTest::newRow("not writable") << "read-only"
                                  << "create the report's temporary file in the temporary folder "
                                     "\"$TMP\" (TMPDIR): Permission denied.";
}

void TestOperatorMachine::temporaryFolderForTheReportsFacts()
{
    POSIX_ONLY("unshare, a tmpfs mount and setpriv");
#ifndef Q_OS_WIN
    QFETCH(QString, folder);
    QFETCH(QString, error);
    if (::geteuid() != 0)
        QSKIP("a small file system and another account need root here");
    // 40,000 BLOBs read as text: a fact each, more than a block of facts in memory.
    DbFixtures::createDatabase(
        v5("System.db"),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO Settings SELECT 'Blob' || i, x'41' FROM n;");
    m_v5Before = snapshot(v5());
    const QString temporary = m_dir->filePath(folder);
    QDir().mkpath(temporary);
    CliRun result;
    if (folder == "small") {
        result = runCommand(
            "unshare",
            {"--mount", "sh", "-c",
             "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 99; TMPDIR=\"$0\" exec \"$@\"",
             temporary, CLI_EXECUTABLE, "--only", "system", v5(), v6()});
        if (result.status == 99 || result.err.contains("unshare failed"))
            QSKIP("a small file system cannot be mounted here");
    } else {
        // Root writes anywhere: the run is another account's, in a folder that it may not write.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(v6()).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(temporary).constData(), 0555), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary);
        result = runCommand("setpriv",
                            {"--reuid=65534", "--regid=65534", "--clear-groups", CLI_EXECUTABLE,
                             "--only", "system", v5(), v6()},
                            {}, environment);
    }
    QCOMPARE(unwrapped(result.err),
             "tw6import-cli: Cannot " + error.replace("$TMP", temporary)
                 + " A run keeps the facts of its report there until it ends; point TMPDIR at a "
                   "writable folder with room.\ntw6import-cli: This error ended the import in "
                   "System.db.\n");
    QCOMPARE(result.out, QString("System settings NOT imported (error)\n"));
    QCOMPARE(result.status, 4);
    QVERIFY(!QFileInfo::exists(v6("System.db")));
    QCOMPARE(hiddenEntries(v6()), QStringList());
#endif
}

// Two folders are one folder when they are the same folder, not when their names look alike:
// where letter case counts, "tw" and "TW" are two, and the import goes ahead; a link or another
// spelling of one folder is refused.
void TestOperatorMachine::foldersComparedByIdentity_data()
{
    QTest::addColumn<QString>("v6"); // $T: the test's folder, where the version 5 folder is "tw"
    QTest::addColumn<bool>("same");
    QTest::newRow("letter case only") << "$T/TW" << false;
    QTest::newRow("a sibling") << "$T/tw6" << false;
    QTest::newRow("the same spelling") << "$T/tw" << true;
    QTest::newRow("a dot") << "$T/./tw/." << true;
    QTest::newRow("a parent") << "$T/tw6/../tw" << true;
    QTest::newRow("a link") << "$T/link" << true;
}

void TestOperatorMachine::foldersComparedByIdentity()
{
    QFETCH(QString, v6);
    QFETCH(bool, same);
    v6.replace("$T", m_dir->path());
    const QString v5Folder = m_dir->filePath("tw");
    QVERIFY(QDir().rename(v5(), v5Folder));
    QVERIFY(QDir().mkpath(m_dir->filePath("tw6")));
    if (v6.endsWith("/link")) {
        POSIX_ONLY("POSIX links");
        QVERIFY(QFile::link(v5Folder, v6));
    }
    // Where the file system ignores letter case, "TW" is "tw": one folder.
    const bool caseIgnored = QFileInfo::exists(m_dir->filePath("TW"));
    same = same || (caseIgnored && v6.endsWith("/TW"));
    const QMap<QString, QByteArray> before = snapshot(v5Folder);

    const CliRun result = runCli({"--yes", "--only", "system,ring", v5Folder, v6});
    QVERIFY(QDir().rename(v5Folder, v5()));
    if (same) {
        QCOMPARE(result.err, QString("tw6import-cli: Error: Version 6 data folder cannot be the "
                                     "same as the version 5 data folder.\n"));
        QCOMPARE(result.status, 3);
    } else {
        QVERIFY2(!result.err.contains("cannot be the same"), qPrintable(result.err));
        QCOMPARE(result.out, QString("System settings imported\nRing game settings imported\n"));
        QCOMPARE(result.status, 0);
        QVERIFY(QFileInfo::exists(v6 + "/System.db"));
    }
    QCOMPARE(snapshot(v5()), before);
}

// A stop asked for once every kind has ended changes nothing: the run says it completed.
void TestOperatorMachine::stopAfterTheLastKind()
{
    struct LateStop : ScriptedMessages
    {
        bool stop = false;
        void clearProgress() override { stop = true; }
        bool stopRequested() const override { return stop; }
    } messages;
    ImportRequest request{v5(), v6(), {}};
    request.ticked.set(kindIndex(*kindNamed(QStringLiteral("system"))));
    ImportReport report;
    runImport(request, messages, report);
    QVERIFY(report.ended != RunEnd::Stopped);
    QCOMPARE(kindsNotImported(report), 0);
    QCOMPARE(report.ended, RunEnd::Completed);
    QCOMPARE(messages.boxes, QStringList("Information: System settings imported\r\n"));
}

// What would stop or change the real run, the dry run runs into too: the same questions, answered
// the same way, the same checks of the version 6 folder, the same summary and exit status; and
// the version 6 folder as it was.
void TestOperatorMachine::dryRunPredictsTheRealRun_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");

    const QStringList yes{"--yes"};
    QTest::newRow("nothing in the way") << "" << yes << 0;
    QTest::newRow("a question answered No without a terminal") << "old files" << QStringList{} << 1;
    QTest::newRow("a question answered No by --no") << "old files" << QStringList{"--no"} << 1;
    QTest::newRow("a read-only version 6 folder") << "read-only" << yes << 4;
    QTest::newRow("a version 6 folder that cannot be created") << "under a file" << yes << 3;
    QTest::newRow("another run under way") << "locked" << yes << 4;
    QTest::newRow("a version 5 file linked to its target") << "link" << yes << 4;
    QTest::newRow("a database in use") << "in use" << yes << 1;
    QTest::newRow("a database open in another program")
        << "open" << yes << (Platform::openFilesCanBeReplaced ? 0 : 1);
    QTest::newRow("a target that cannot be replaced") << "immutable" << yes << 4;
    QTest::newRow("a folder at a hidden name") << "hidden folder" << yes << 1;
    QTest::newRow("another program's own lock on a database") << "lock" << yes << 1;
    QTest::newRow("another account's files in a sticky folder") << "sticky" << yes << 4;
}

void TestOperatorMachine::dryRunPredictsTheRealRun()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    if (setup == "read-only" || setup == "link" || setup == "sticky" || setup == "lock")
        POSIX_ONLY("POSIX permissions, setpriv, links and record locks");

    QString v6Folder = v6();
    QStringList command{CLI_EXECUTABLE};
    if (setup != "" && setup != "under a file" && setup != "link")
        QCOMPARE(runCli({"--only", "system,language,ring", v5(), v6()}).status, 0);
    std::optional<Platform::FolderLock> otherRun;
    std::unique_ptr<Holder> server;
#ifndef Q_OS_WIN
    if (setup == "read-only") {
        QVERIFY(QFile::setPermissions(v6(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther));
        // Root may write anywhere; the import then runs as nobody.
        if (::geteuid() == 0)
            command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                      + command;
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path())
                                                         | QFile::ReadOther | QFile::ExeOther));
    }
    if (setup == "sticky") {
        if (::geteuid() != 0)
            QSKIP("needs root, to give files to two other accounts");
        for (const QString &file : QDir(v6()).entryList(QDir::Files))
            QVERIFY(::chown(QFile::encodeName(v6(file)).constData(), 1, 1) == 0);
        QVERIFY(::chmod(QFile::encodeName(v6()).constData(), 01777) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        command
            = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    }
#endif
    if (setup == "under a file") {
        QVERIFY(TestFiles::writeFile(m_dir->filePath("file"), "x"));
        v6Folder = m_dir->filePath("file/v6");
    } else if (setup == "locked") {
        otherRun.emplace(v6().chopped(1));
        QVERIFY(otherRun->isHeld());
    } else if (setup == "link") {
        QVERIFY(QFile::rename(v5("System.db"), v6("System.db")));
        QVERIFY(QFile::link(v6("System.db"), v5("System.db")));
        m_v5Before = snapshot(v5());
    } else if (setup == "in use" || setup == "open" || setup == "lock") {
        server = std::make_unique<Holder>(setup == "in use" ? "read" : setup, v6("Language.db"));
        QVERIFY(server->isReady());
    } else if (setup == "immutable") {
        if (!makeUnreplaceable(v6("RingGames.xml"), true))
            QSKIP("files cannot be made immutable here (needs root and a file system that can)");
        m_unreplaceable << v6("RingGames.xml");
    } else if (setup == "hidden folder") {
        QVERIFY(QDir().mkpath(Platform::ReplacementFile::temporaryPathFor(v6("System.db"))));
    }
    const QMap<QString, QByteArray> before = snapshot(v6Folder);
    const auto cli = [&](const QStringList &arguments) {
        return runCommand(command.first(),
                          command.mid(1) + arguments + QStringList{v5(), v6Folder});
    };

    const CliRun dry = cli(QStringList{"--dry-run"} + options);
    QCOMPARE(snapshot(v6Folder), before);
    const CliRun real = cli(options);
    QCOMPARE(dry.status, status);
    QCOMPARE(real.status, status);
    QStringList predicted;
    for (const QString &line : real.out.split(u'\n', Qt::SkipEmptyParts))
        predicted << dryRunLine(line);
    QCOMPARE(dry.out.split(u'\n', Qt::SkipEmptyParts), predicted);
    // The same questions and messages, the dry run's saying what it is; paths of the dry run's
    // own folder aside.
    QCOMPARE(unwrapped(dry.err).remove("(dry run: nothing is changed) ").section(u'\n', 0, 0),
             unwrapped(real.err).section(u'\n', 0, 0));
}

// The dry run builds in the system's temporary folder, which the real run does not use: when that
// one fills up, the error says so.
void TestOperatorMachine::dryRunWithAFullTemporaryFolder()
{
    POSIX_ONLY("unshare and a tmpfs mount");
#ifndef Q_OS_WIN
    DbFixtures::createDatabase(
        v5("PlayerNotes.db"),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO Notes SELECT 'A' || i, 'S', '', '', printf('%.300c', 'n') FROM n;");
    m_v5Before = snapshot(v5());
    const QString small = m_dir->filePath("small");
    QDir().mkpath(small);
    const CliRun result = runCommand(
        "unshare",
        {"--mount", "sh", "-c",
         "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 99; TMPDIR=\"$0\" exec \"$@\"", small,
         CLI_EXECUTABLE, "--dry-run", "--only", "notes", v5(), v6()});
    if (result.status == 99 || result.err.contains("unshare failed"))
        QSKIP("a small file system cannot be mounted here (needs root)");
    QCOMPARE(result.status, 4);
    const QString err = unwrapped(result.err);
    QVERIFY2(err.contains("(the dry run builds its files in the temporary folder \"" + small
                          + "/tw6import-dry-run-"),
             qPrintable(result.err));
    QVERIFY2(err.contains("which has too little room: point TMPDIR at a folder with more)"),
             qPrintable(result.err));
    QCOMPARE(runCli({"--only", "notes", v5(), v6()}).status, 0); // where the real run builds
#endif
}

QTEST_GUILESS_MAIN(TestOperatorMachine)
#include "TestOperatorMachine.moc"
