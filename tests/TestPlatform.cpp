#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/Shell.h"
#include "db/SQLite3Wrap.h"
#include "CliRunner.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <QRegularExpression>

#include <string>
#include <thread>
#include <vector>

#include <qt_windows.h>
#endif

// What the platform layer does on Windows beyond the calls every test makes: paths past MAX_PATH
// and text on a console.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void longPathForms_data();
    void longPathForms();
    void filesPastThePathLimit();
    void importPastThePathLimit();
    void consoleText();
    void textOutsideAConsole();
};

void TestPlatform::longPathForms_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // "$C": the working folder

    // Two levels of 120 characters: any path holding them is past the limit.
    const QString a(120, u'a');
    const QString b(120, u'b');
    const QString deep = a + "\\" + b;
#ifdef Q_OS_WIN
    QTest::newRow("short") << "C:\\TW6\\Data\\System.db"
                           << "C:\\TW6\\Data\\System.db";
    QTest::newRow("247 characters, as typed")
        << "C:\\" + QString(244, u'x') << "C:\\" + QString(244, u'x');
    QTest::newRow("248 characters, a folder's limit")
        << "C:\\" + QString(245, u'x') << "\\\\?\\C:\\" + QString(245, u'x');
    QTest::newRow("drive") << "C:\\" + deep + "\\System.db"
                           << "\\\\?\\C:\\" + deep + "\\System.db";
    // The \\?\ form takes no "/", "." or "..": they are resolved as the system would.
    QTest::newRow("slashes and dots") << "C:/" + a + "/./x/../" + b + "/System.db"
                                      << "\\\\?\\C:\\" + deep + "\\System.db";
    QTest::newRow("share") << "\\\\server\\share\\" + deep + "\\f.db"
                           << "\\\\?\\UNC\\server\\share\\" + deep + "\\f.db";
    QTest::newRow("already in the form") << "\\\\?\\C:\\" + deep << "\\\\?\\C:\\" + deep;
    // A relative path counts with the working folder in front.
    QTest::newRow("relative") << deep + "\\f.db"
                              << "\\\\?\\$C\\" + deep + "\\f.db";
    QTest::newRow("short relative") << "v6\\..\\f.db"
                                    << "v6\\..\\f.db";
#else
    QTest::newRow("any length, as typed") << "/srv/" + a + "/" + b + "/../f.db"
                                          << "/srv/" + a + "/" + b + "/../f.db";
#endif
}

void TestPlatform::longPathForms()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(Platform::longPath(typed),
             expected.replace("$C", QDir::toNativeSeparators(QDir::currentPath())));
}

// Folders, files, a replaced file and an SQLite database with its rollback journal, all in a
// folder whose path is past MAX_PATH. Wine has no such limit: under Wine this shows that every
// call on the way takes the \\?\ form the paths get, not that Windows' limit is lifted, which
// only Windows itself can show.
void TestPlatform::filesPastThePathLimit()
{
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path()) + Platform::pathDelimiter
                           + QString(100, u'a') + Platform::pathDelimiter + QString(100, u'b')
                           + Platform::pathDelimiter + QString(100, u'c');
    QVERIFY(folder.size() > 300);
    QString reason;
    QVERIFY2(Platform::createFolderPath(folder, &reason), qPrintable(reason));
    QVERIFY(Platform::folderExists(folder));
    QVERIFY(Platform::isFolderEntry(folder));

    const QString file = Platform::joinPath(folder, "RingGames.xml");
    for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
        Platform::ReplacementFile target(file);
        Platform::OutputFile &out = target.create();
        out.write(content);
        out.close();
        target.commit();
    }
    QVERIFY(Platform::fileExists(file));
    QVERIFY(Platform::isRegularFileEntry(file));
    QCOMPARE(Platform::fileStamp(file).size, qint64(6));
    {
        Platform::InputFile in(file);
        QByteArray read(16, '\0');
        read.resize(in.read(read.data(), read.size()));
        QCOMPARE(read, QByteArray("second"));
    }

    // SQLite makes its journal beside the database, a name longer still.
    const QString database = Platform::joinPath(folder, ".PlayerNotes.db.tw6import");
    {
        TSQLite3Database db;
        db.Open(database);
        db.Execute("PRAGMA journal_mode = DELETE");
        db.BeginTransaction();
        db.Execute("CREATE TABLE Notes (Author, Note)");
        db.Execute("INSERT INTO Notes VALUES ('a', 'b')");
        QVERIFY(Platform::fileExists(database + "-journal"));
        db.Commit();
    }
    QVERIFY(!Platform::entryExists(database + "-journal"));
    TSQLite3Database db;
    db.Open(database, TSQLite3Database::OpenMode::ReadOnly);
    TSQLite3Statement count(&db, "SELECT count(*) FROM Notes");
    QVERIFY(count.StepRow());
    QCOMPARE(count.ColumnText(0), QString("1"));
    Platform::deleteFile(file);
    QVERIFY(!Platform::entryExists(file));
}

// The whole sample folder imported into a version 6 folder past MAX_PATH (under Wine: see above).
void TestPlatform::importPastThePathLimit()
{
    QTemporaryDir dir;
    QVERIFY(makeSampleFolder(dir.filePath("v5")));
    const QString v6 = QDir::toNativeSeparators(dir.path()) + Platform::pathDelimiter
                       + QString(120, u'x') + Platform::pathDelimiter + QString(120, u'y');
    QVERIFY(v6.size() > 260);
    QVERIFY(Platform::createFolderPath(v6));
    const CliRun run = runCli({"--yes", dir.filePath("v5"), v6});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    for (const char *name : {"System.db", "Language.db", "Accounts.db", "PlayerNotes.db",
                             "RingGames.xml", "Tournaments.xml", "BuddyLists.xml", "Blacklist.xml"})
        QVERIFY2(Platform::fileExists(Platform::joinPath(v6, name)), name);
}

#ifdef Q_OS_WIN
// What tw6import-cli shows on a console, and its exit status: it runs in a pseudo console (the
// system's ConPTY, which Wine has too) through console-run, so that its standard handles are the
// console's. The console's screen comes out as UTF-8 text with terminal escape codes, which are
// dropped, whatever its code page: bytes a program writes to a console show here as the console
// reads them in its code page.
static QString onConsole(const QStringList &arguments, int &status)
{
    using CreateCall = HRESULT(WINAPI *)(COORD, HANDLE, HANDLE, DWORD, void **);
    using CloseCall = void(WINAPI *)(void *);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Looked up: older MinGW headers lack them. Through void (*)() to mark the cast intended.
    const auto call = [kernel](const char *name) {
        return reinterpret_cast<void (*)()>(GetProcAddress(kernel, name));
    };
    const auto create = reinterpret_cast<CreateCall>(call("CreatePseudoConsole"));
    const auto close = reinterpret_cast<CloseCall>(call("ClosePseudoConsole"));
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    void *console = nullptr;
    if (!create || !close || !CreatePipe(&inRead, &inWrite, nullptr, 0)
        || !CreatePipe(&outRead, &outWrite, nullptr, 1 << 20)
        || create({400, 60}, inRead, outWrite, 0, &console) != S_OK)
        return QStringLiteral("<no pseudo console>");
    CloseHandle(inRead);
    CloseHandle(outWrite);
    QByteArray screen;
    std::thread reader([&screen, outRead] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got)
            screen.append(buffer, qsizetype(got));
    });

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    const DWORD_PTR pseudoConsoleAttribute = 0x00020016; // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
    UpdateProcThreadAttribute(attributes, 0, pseudoConsoleAttribute, console, sizeof console,
                              nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    QString command
        = QStringLiteral("\"%1\" \"%2\"")
              .arg(QDir::toNativeSeparators(CONSOLE_RUN), QDir::toNativeSeparators(CLI_EXECUTABLE));
    for (const QString &argument : arguments)
        command += QStringLiteral(" \"%1\"").arg(argument);
    std::wstring line = command.toStdWString();
    PROCESS_INFORMATION process{};
    status = -1;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            status = int(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    DeleteProcThreadAttributeList(attributes);
    close(console); // the rest of the screen comes, then the end of the pipe
    reader.join();
    CloseHandle(outRead);
    CloseHandle(inWrite);
    static const QRegularExpression escapes(
        QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07"));
    return QString::fromUtf8(screen).remove(escapes);
}
#endif

// A console takes characters: what the command line writes shows as written whatever the
// console's code page (437 under Wine, where UTF-8 bytes showed "cons é" as "cons ├⌐").
void TestPlatform::consoleText()
{
#ifndef Q_OS_WIN
    QSKIP("a Windows console: a terminal elsewhere takes the UTF-8 bytes as they are");
#else
    QTemporaryDir dir;
    const QString v5 = QDir::toNativeSeparators(dir.filePath(QString::fromUtf8("cons é Ж")));
    const QString v6 = QDir::toNativeSeparators(dir.filePath("v6"));
    QVERIFY(QDir().mkpath(v5) && QDir().mkpath(v6));
    QVERIFY(TestFiles::writeFile(v5 + "\\RingGames.xml", "<r/>\n"));

    // The summary and the report (in UTF-8 pieces) on standard output.
    int status = -1;
    QString screen = onConsole({"--only", "ring", "--report", "-", v5, v6}, status);
    QCOMPARE(status, 0);
    QVERIFY2(screen.contains("Ring game settings imported"), qPrintable(screen));
    QVERIFY2(screen.contains(QString::fromUtf8("cons é Ж\\RingGames.xml")), qPrintable(screen));
    // A message on standard error, its lines whole again where a long path broke one.
    screen = onConsole({"--only", "ring", v5 + "\\none", v6}, status);
    QCOMPARE(status, 3);
    QVERIFY2(unwrapped(screen.replace("\r\n", "\n")).contains(QString::fromUtf8("cons é Ж\\none")),
             qPrintable(screen));
#endif
}

// Pipes and files get UTF-8 bytes.
void TestPlatform::textOutsideAConsole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    std::FILE *stream = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(stream);
    QVERIFY(Platform::writeText(stream, QString::fromUtf8("cons é\n")));
    QVERIFY(Platform::writeUtf8(stream, QString::fromUtf8("Ж").toUtf8().left(1)));
    QVERIFY(Platform::writeUtf8(stream, QString::fromUtf8("Ж").toUtf8().mid(1)));
    std::fclose(stream);
    QCOMPARE(TestFiles::readFile(path), QString::fromUtf8("cons é\nЖ").toUtf8());

    // The programs' own standard output, a pipe: the same bytes.
    const CliRun run = runCli({"--only", "ring", QString::fromUtf8("/nowhere/cons é"),
                               QString::fromUtf8("/nowhere/v6 é")});
    QVERIFY2(run.err.contains(QString::fromUtf8("cons é")), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "TestPlatform.moc"
