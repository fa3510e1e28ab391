#include "DbFixtures.h"
#include "ScriptedMessages.h"
#include "TestFiles.h"
#include "importers/SystemSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace DbFixtures;

// The database importer frame, through its first importer, and what is particular to System.db.
class TestSystemSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sourceMissing();
    void overwriteDeclined();
    void overwriteAccepted();
    void emptySourceGivesMetaAndSchema();
    void sourceNotADatabase();
    void destinationCannotBeCreated();
    void corruptPageInTheMiddle();
    void insertFailsForDiskFull();
    void settingsRows();

private:
    QString v5Folder() const { return m_dir->filePath("v5"); }
    QString v6Folder() const { return m_dir->filePath("v6"); }
    QString source() const { return m_dir->filePath("v5/System.db"); }
    QString dest() const { return m_dir->filePath("v6/System.db"); }
    bool import(QList<MessageResult> answers = {})
    {
        m_messages = ScriptedMessages();
        m_messages.answers = answers;
        return ImportSystemSettings(v5Folder(), v6Folder(), m_messages);
    }
    QString importError(QList<MessageResult> answers = {})
    {
        try {
            import(answers);
        } catch (const ESQLite3Error &error) {
            return error.message();
        }
        return "<no error>";
    }

    // A good version 6 file from an earlier run; its bytes.
    QByteArray createOldDest() const
    {
        createDatabase(dest(), "CREATE TABLE Settings (Property, Value);"
                               "INSERT INTO Settings VALUES ('Earlier', 'run')");
        return TestFiles::readFile(dest());
    }
    QStringList v6Entries() const
    {
        return QDir(v6Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedMessages m_messages;
};

// A source whose Settings table fills a few hundred pages.
static void createLargeSource(const QString &path, int rows, int valueLength)
{
    createDatabase(path, QString("CREATE TABLE Settings (Property, Value);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < %1) INSERT INTO Settings SELECT 'P' || i, "
                                 "printf('%.%2c', 'v') FROM n;")
                             .arg(rows)
                             .arg(valueLength));
}

void TestSystemSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("v5");
    QDir(m_dir->path()).mkpath("v6");
}

void TestSystemSettings::sourceMissing()
{
    QDir().mkpath(source()); // a folder of that name is no file
    QVERIFY(!import());
    QCOMPARE(m_messages.boxes,
             QStringList("Error: Cannot find version 5 system database file:\r" + source()));
    QVERIFY(QDir(v6Folder()).isEmpty());
}

void TestSystemSettings::overwriteDeclined()
{
    createDatabase(source(), "CREATE TABLE Settings (Property, Value)");
    QVERIFY(TestFiles::writeFile(dest(), "keep these bytes"));
    QVERIFY(!import({MessageResult::No}));
    QCOMPARE(m_messages.boxes,
             QStringList("Warning: WARNING: System.db database file already exists in destination "
                         "folder. Do you want to overwrite it?"));
    QCOMPARE(TestFiles::readFile(dest()), QByteArray("keep these bytes"));
}

void TestSystemSettings::overwriteAccepted()
{
    createDatabase(
        source(),
        "CREATE TABLE Settings (Property, Value); INSERT INTO Settings VALUES ('New', '1')");
    createDatabase(dest(), "CREATE TABLE Old (x); INSERT INTO Old VALUES ('old row')");
    QVERIFY(import({MessageResult::Yes}));
    QCOMPARE(queryRows(dest(), "SELECT name FROM sqlite_master WHERE name = 'Old'"), QStringList());
    QCOMPARE(queryRows(dest(), "SELECT * FROM Settings"), QStringList("New|1"));
}

void TestSystemSettings::emptySourceGivesMetaAndSchema()
{
    createDatabase(source(), "CREATE TABLE Settings (Property, Value)");
    QVERIFY(import());
    QVERIFY(m_messages.boxes.isEmpty());
    QCOMPARE(queryRows(dest(), "SELECT Name, Value, typeof(Name), typeof(Value) FROM Meta"),
             QStringList("Version|6.00|text|text"));
    QCOMPARE(queryRows(dest(), "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
             QStringList({"CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT)",
                          "CREATE TABLE Settings (Property TEXT PRIMARY KEY, Value TEXT)"}));
    QCOMPARE(queryRows(dest(), "SELECT count(*) FROM Settings"), QStringList("0"));
}

void TestSystemSettings::sourceNotADatabase()
{
    QVERIFY(TestFiles::writeFile(source(), QByteArray(4096, 'x')));
    QCOMPARE(importError(), QString("SQLite3 error: file is not a database"));
    QCOMPARE(v6Entries(), QStringList());

    // Nothing half-made was left: a second run imports.
    QFile::remove(source());
    createDatabase(
        source(),
        "CREATE TABLE Settings (Property, Value); INSERT INTO Settings VALUES ('A', 'b')");
    QVERIFY(import({MessageResult::Yes}));
    QCOMPARE(queryRows(dest(), "SELECT * FROM Settings"), QStringList("A|b"));
}

void TestSystemSettings::destinationCannotBeCreated()
{
    createDatabase(source(), "CREATE TABLE Settings (Property, Value)");
    const QString notAFolder = m_dir->filePath("file");
    QVERIFY(TestFiles::writeFile(notAFolder, "x"));
    m_messages = ScriptedMessages();
    QVERIFY(!ImportSystemSettings(v5Folder(), notAFolder, m_messages));
    QCOMPARE(m_messages.boxes,
             QStringList("Error: Error creating database file:\r" + notAFolder + "/System.db"));
}

void TestSystemSettings::corruptPageInTheMiddle()
{
    createLargeSource(source(), 3000, 200);
    QFile file(source());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    QVERIFY(pages > 100);
    QVERIFY(file.seek((pages / 2) * 4096)); // a leaf page of Settings, far from the first rows
    file.write(QByteArray(4096, '\xFF'));
    file.close();

    const QByteArray old = createOldDest();
    QCOMPARE(importError({MessageResult::Yes}),
             QString("SQLite3 error: database disk image is malformed"));
    // Not the rows before the damage either: the old file is there as it was.
    QCOMPARE(v6Entries(), QStringList("System.db"));
    QCOMPARE(TestFiles::readFile(dest()), old);
}

void TestSystemSettings::insertFailsForDiskFull()
{
    // More rows than the destination's 32 MiB page cache holds, so inserts write to the file
    // before COMMIT: the insert itself fails.
    createLargeSource(source(), 40000, 1000);
    const QByteArray old = createOldDest();
    QString error;
    {
        const TestFiles::FileSizeLimit limit(256 * 1024); // files may not grow beyond this
        error = importError({MessageResult::Yes});
    }
    // Past the size limit write() fails with EFBIG, which SQLite reports as an I/O error.
    QCOMPARE(error, QString("SQLite3 error: disk I/O error"));
    QCOMPARE(v6Entries(), QStringList("System.db"));
    QCOMPARE(TestFiles::readFile(dest()), old);
}

void TestSystemSettings::settingsRows()
{
    createDatabase(source(), QString::fromUtf8(R"(
        CREATE TABLE Settings (Property, Value, Extra);
        INSERT INTO Settings VALUES
            ('AdminPort', '1', 0), ('adminport', '2', 0), ('ADMINPORT', '3', 0),
            ('AdminPort2', '4', 0), ('rtledit', 'x', 0), ('UnregisterLogout', 'x', 0),
            ('Port', 25, 0), ('Ratio', 0.5, 0), ('Empty', NULL, 0), ('Blank', '', 0),
            ('Name', 'a', 0), ('name', 'b', 0), (NULL, 'first', 0), (NULL, 'second', 0),
            ('Größe', '€', 0), ('Name', 'again', 0);
    )"));
    QVERIFY(import());
    QCOMPARE(
        queryRows(
            dest(),
            "SELECT Property, Value, typeof(Property), typeof(Value) FROM Settings ORDER BY rowid"),
        QStringList({"AdminPort2|4|text|text", "Port|25|text|text", "Ratio|0.5|text|text",
                     "Empty||text|text", "Blank||text|text", "Name|a|text|text", "name|b|text|text",
                     "|first|text|text", QString::fromUtf8("Größe|€|text|text")}));
    QCOMPARE(queryRows(dest(), "SELECT group_concat(name) FROM pragma_table_info('Settings')"),
             QStringList("Property,Value"));
}

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "TestSystemSettings.moc"
