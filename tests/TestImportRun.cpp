#include "importrun/ImportRun.h"
#include "core/Files.h"
#include "ScriptedMessages.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestImportRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void trimFolderText_data();
    void trimFolderText();
    void sameFolderText_data();
    void sameFolderText();
    void unhandledErrorText_data();
    void unhandledErrorText();
    void applicationTitle_data();
    void applicationTitle();

    void folderChecks_data();
    void folderChecks();
    void summaryOfEveryKind();
    void noKindTicked();
    void errorFromImporterEndsRun();

private:
    // "$T" in a folder text stands for the temporary root.
    QString expand(QString text) const { return text.replace(QStringLiteral("$T"), m_dir->path()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

static ImportKindSet allKinds()
{
    ImportKindSet kinds;
    for (const ImportKindInfo &kind : importKinds())
        kinds.set(size_t(kind.kind));
    return kinds;
}

void TestImportRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath(QStringLiteral("v5"));
    QDir(m_dir->path()).mkpath(QStringLiteral("v6"));
}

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
    QTest::newRow("no-break space stays") << "\u00A0/srv\u00A0"
                                          << "\u00A0/srv\u00A0"
                                          << "\u00A0/srv\u00A0";
    // The system's delimiter: a backslash on Windows.
    const QString d = Platform::pathDelimiter;
    QTest::newRow("one delimiter dropped") << "/srv/v5" + d << "/srv/v5" + d << "/srv/v5";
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
    QCOMPARE(::trimFolderText(typed), trimmed);
    QCOMPARE(dropTrailingDelimiter(trimmed), dropped);
}

void TestImportRun::sameFolderText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("ASCII case") << "/Srv/V5"
                                << "/srv/v5" << true;
    QTest::newRow("non-ASCII case") << "/srv/\u00C9"
                                    << "/srv/\u00E9" << false;
    QTest::newRow("length differs") << "/srv/v5"
                                    << "/srv/v5/." << false;
    QTest::newRow("symbols not folded") << "/srv/["
                                        << "/srv/{" << false;
}

void TestImportRun::sameFolderText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(::sameFolderText(a, b), same);
}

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

void TestImportRun::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("posix") << "/usr/bin/tw6import"
                           << "tw6import";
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
    QTest::newRow("blanks only") << " \t"
                                 << "$T/v6" << none << blank << false << "";
    QTest::newRow("same after trim, case, delimiter")
        << "  $T/V5/ "
        << "$T/v5" << none << QStringList{same} << false << "";
    // Not the same text, but the same folder, which the identity check catches.
    QTest::newRow("two delimiters are not one")
        << "$T/v5//"
        << "$T/v5" << none << QStringList{same} << false << "";
    QTest::newRow("one delimiter kept") << "$T/v5//"
                                        << "$T/v6" << none << QStringList{} << true << "";
    QTest::newRow("same folder through a link")
        << "$T/v5"
        << "$T/link" << none << QStringList{same} << false << "";
    QTest::newRow("v5 missing, v6 missing too")
        << "$T/nov5"
        << "$T/nov6" << none << QStringList{"Error: Version 5 data folder does not exist:\r$T/nov5"}
        << false << "";
    QTest::newRow("v6 missing, declined")
        << "$T/v5"
        << "$T/new/v6" << none
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/new/v6\r\rWould you "
                       "like to create it now?"}
        << false << "";
    QTest::newRow("v6 missing, created with parents")
        << "$T/v5"
        << "$T/a/b/c" + QString(Platform::pathDelimiter) << yes
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/a/b/c\r\rWould you "
                       "like to create it now?"}
        << true << "$T/a/b/c";
    QTest::newRow("v6 cannot be created")
        << "$T/v5"
        << "$T/file/v6" << yes
        << QStringList{"Confirm: Version 6 data folder does not exist:\r$T/file/v6\r\rWould you "
                       "like to create it now?",
                       "Error: Error creating folder path:\r$T/file/v6"}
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
    QVERIFY(TestFiles::writeFile(m_dir->filePath(QStringLiteral("file")), {}));

    ScriptedMessages messages;
    messages.answers = answers;
    const ImportRunResult result = runImport({expand(v5), expand(v6), ImportKindSet()}, messages);

    for (QString &box : boxes)
        box = expand(box);
    QCOMPARE(messages.boxes, boxes);
    QCOMPARE(result.importersStarted, started);
    QCOMPARE(messages.statusHistory, started ? QStringList({"!Importing...", ""}) : QStringList());
    if (!mustExist.isEmpty())
        QVERIFY(Platform::folderExists(expand(mustExist)));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("new"))));
}

void TestImportRun::summaryOfEveryKind()
{
    ScriptedMessages messages;
    const ImportRunResult result
        = runImport({m_dir->filePath("v5"), m_dir->filePath("v6"), allKinds()}, messages);

    QString summary;
    for (const ImportKindInfo &kind : importKinds())
        summary += QLatin1String(kind.notImportedLine) + QStringLiteral("\r\n");
    QCOMPARE(messages.boxes.last(), QStringLiteral("Information: ") + summary);
    QCOMPARE(result.notImported, int(importKinds().size()));
    QCOMPARE(messages.statusText, QString());
}

void TestImportRun::noKindTicked()
{
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    const ImportRunResult result
        = runImport({m_dir->filePath("v5"), m_dir->filePath("made"), ImportKindSet()}, messages);
    QVERIFY(result.importersStarted);
    QCOMPARE(messages.boxes.size(), 1); // the confirmation; no summary box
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
    try {
        runImport({m_dir->filePath("v5"), m_dir->filePath("v6"), allKinds()}, messages);
        QFAIL("the error did not leave the run");
    } catch (const EFileError &error) {
        QVERIFY2(error.message().startsWith("Cannot import \"" + m_dir->filePath("v5")
                                            + Platform::pathDelimiter + "RingGames.xml"),
                 qPrintable(error.message()));
    }
    QCOMPARE(messages.statusText, QStringLiteral("Importing..."));
    QVERIFY(!messages.boxes.last().startsWith(QStringLiteral("Information")));
}

QTEST_GUILESS_MAIN(TestImportRun)
#include "TestImportRun.moc"
