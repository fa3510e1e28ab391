#include "ImporterFixture.h"
#include "core/Files.h"
#include "PosixFiles.h"
#include "TestFiles.h"
#include "importers/Accounts.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SystemSettings.h"

#include <QFile>

Q_DECLARE_METATYPE(Importer)

// The steps every database importer shares (find the source, ask before replacing, create the
// destination with Meta and its schema, copy in transactions, release everything), run through
// each of the four. What one importer does with its rows is tested with that importer.
class TestDbImporterFrame : public QObject
{
    Q_OBJECT

private slots:
    void sourceMissing_data() { importers(); }
    void sourceMissing();
    void overwriteDeclined_data() { importers(); }
    void overwriteDeclined();
    void overwriteAccepted_data() { importers(); }
    void overwriteAccepted();
    void emptySourceGivesMetaAndSchema_data() { importers(); }
    void emptySourceGivesMetaAndSchema();
    void sourceNotADatabase_data() { importers(); }
    void sourceNotADatabase();
    void destinationCannotBeCreated_data() { importers(); }
    void destinationCannotBeCreated();
    void missingColumn_data() { importers(); }
    void missingColumn();

    // Through System.db alone: its one two-column table is the simplest source to make large.
    void progressTotal_data();
    void progressTotal();
    void corruptPageInTheMiddle();
    void insertFailsForDiskFull();

private:
    void importers();
};

using DbFixtures::version5Players;

void TestDbImporterFrame::importers()
{
    QTest::addColumn<Importer>("importer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contentName"); // in "Cannot find version 5 ... database file:"
    QTest::addColumn<QStringList>("schema");  // every table of a fresh destination, in order
    QTest::addColumn<QString>("emptySource"); // the version 5 tables without rows
    QTest::addColumn<QString>("rowsSource");  // a few rows added to them
    QTest::addColumn<QString>("rowsQuery");   // what the destination holds of those rows
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("missingColumnSource"); // a source lacking a column the select names
    QTest::addColumn<QString>("missingColumnError");
    QTest::addColumn<QString>("leaveOut"); // how a damaged source's error says to go on without it

    const QString meta = "CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT)";

    QTest::newRow("System.db") << kind("system") << "System.db"
                               << "system"
                               << QStringList{meta,
                                              "CREATE TABLE Settings (Property TEXT PRIMARY KEY, "
                                              "Value TEXT)"}
                               << "CREATE TABLE Settings (Property, Value);"
                               << "INSERT INTO Settings VALUES ('New', '1');"
                               << "SELECT * FROM Settings" << QStringList("New|1")
                               << "CREATE TABLE Settings (Property, Setting);"
                                  "INSERT INTO Settings VALUES ('A', 'b');"
                               << "SQLite3 error: no such column: Value"
                               << "untick \"System settings\" (on the command line: leave system "
                                  "out of --only)";
    QTest::newRow("Language.db")
        << kind("language") << "Language.db"
        << "language"
        << QStringList{meta,
                       "CREATE TABLE Language (Property TEXT PRIMARY KEY, Lang1 TEXT, Lang2 TEXT, "
                       "Lang3 TEXT, Lang4 TEXT, Lang5 TEXT)"}
        << "CREATE TABLE Language (Property, Value);"
        << "INSERT INTO Language VALUES ('Greeting', 'Hello');"
        << "SELECT Property, Lang1 FROM Language" << QStringList("Greeting|Hello")
        << "CREATE TABLE Language (Property, Text); INSERT INTO Language VALUES ('A', 'b');"
        << "SQLite3 error: no such column: Value"
        << "untick \"Language settings\" (on the command line: leave language out of --only)";
    QTest::newRow("Accounts.db")
        << kind("accounts") << "Accounts.db"
        << "accounts"
        << QStringList{meta, "CREATE TABLE Admin (Name TEXT PRIMARY KEY, Value TEXT)",
                       playersTableStatement(),
                       "CREATE TABLE House (Name TEXT PRIMARY KEY, Value TEXT)"}
        << QString("CREATE TABLE House (Name, Value);") + version5Players
        << "INSERT INTO House VALUES ('Rake', '1'); INSERT INTO Players (Player) VALUES ('Bob');"
        << "SELECT Name, Value FROM House UNION ALL SELECT Player, Title FROM Players"
        << QStringList({"Rake|1", "Bob|"})
        << QString("CREATE TABLE House (Name, Amount); INSERT INTO House VALUES ('Rake', '1');")
               + version5Players
        << "SQLite3 error: no such column: Value"
        << "untick \"Player & house accounts\" (on the command line: leave accounts out of "
           "--only)";
    QTest::newRow("PlayerNotes.db")
        << kind("notes") << "PlayerNotes.db"
        << "player notes"
        << QStringList{meta,
                       "CREATE TABLE Notes (Author TEXT, Subject TEXT, Color TEXT, Chat TEXT, "
                       "Note TEXT, PRIMARY KEY (Author, Subject))"}
        << "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
        << "INSERT INTO Notes VALUES ('Ann', 'Bob', 1, 'No', 'Bluffs');"
        << "SELECT * FROM Notes" << QStringList("Ann|Bob|1|No|Bluffs")
        << "CREATE TABLE Notes (Author, Subject, Color, Note);"
           "INSERT INTO Notes VALUES ('Ann', 'Bob', 1, 'x');"
        << "SQLite3 error: no such column: Chat"
        << "untick \"Player notes\" (on the command line: leave notes out of --only)";
}

// The row count of every table but Meta, as "Table|count".
static QStringList rowCounts(const ImporterFixture &f)
{
    QStringList counts;
    for (const QString &table :
         f.destRows("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'Meta' "
                    "ORDER BY rowid"))
        counts << table + '|' + f.destRows("SELECT count(*) FROM " + table).first();
    return counts;
}

static QStringList emptyCounts(const QStringList &schema)
{
    QStringList counts;
    for (const QString &statement : schema.mid(1)) // Meta comes first
        counts << statement.section(' ', 2, 2) + "|0";
    return counts;
}

void TestDbImporterFrame::sourceMissing()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, contentName);
    ImporterFixture f(importer, fileName);
    QDir().mkpath(f.source()); // a folder of that name is no file
    QVERIFY(!f.import());
    QCOMPARE(f.messages.boxes, QStringList(QString("Error: Cannot find version 5 %1 database "
                                                   "file:\r")
                                               .arg(contentName)
                                           + f.source()));
    QVERIFY(QDir(f.v6Folder()).isEmpty());
}

void TestDbImporterFrame::overwriteDeclined()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, emptySource);
    ImporterFixture f(importer, fileName);
    f.createSource(emptySource);
    QVERIFY(TestFiles::writeFile(f.dest(), "keep these bytes"));
    QVERIFY(!f.import({MessageResult::No}));
    QCOMPARE(f.messages.boxes,
             QStringList(QString("Warning: WARNING: %1 database file already exists in "
                                 "destination folder. Do you want to overwrite it?")
                             .arg(fileName)));
    QCOMPARE(TestFiles::readFile(f.dest()), QByteArray("keep these bytes"));
}

void TestDbImporterFrame::overwriteAccepted()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, emptySource);
    QFETCH(QString, rowsSource);
    QFETCH(QString, rowsQuery);
    QFETCH(QStringList, rows);
    ImporterFixture f(importer, fileName);
    f.createSource(emptySource + rowsSource);
    DbFixtures::createDatabase(f.dest(),
                               "CREATE TABLE Old (x); INSERT INTO Old VALUES ('old row')");
    QVERIFY(f.import({MessageResult::Yes}));
    QCOMPARE(f.destRows("SELECT name FROM sqlite_master WHERE name = 'Old'"), QStringList());
    QCOMPARE(f.destRows(rowsQuery), rows);
}

void TestDbImporterFrame::emptySourceGivesMetaAndSchema()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QStringList, schema);
    QFETCH(QString, emptySource);
    ImporterFixture f(importer, fileName);
    f.createSource(emptySource);
    QVERIFY(f.import());
    QVERIFY(f.messages.boxes.isEmpty());
    QCOMPARE(f.destRows("SELECT Name, Value, typeof(Name), typeof(Value) FROM Meta"),
             QStringList("Version|6.00|text|text"));
    QCOMPARE(f.destRows("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
             schema);
    QCOMPARE(rowCounts(f), emptyCounts(schema));
}

// What the error that ends the run at a damaged version 5 database says, with SQLite's words and
// code: which file, that nothing was written, and how to go on.
static QString damagedSource(const QString &source,
                             const QString &fileName,
                             const QString &damage,
                             const QString &leaveOut)
{
    return "The version 5 file \"" + source + "\" is damaged (" + damage
           + "). Nothing was written for it: the " + fileName
           + " in the version 6 folder, if there is one, stays as it was. To go on, repair the "
             "file "
             "(the sqlite3 shell's .recover command saves what can still be read) or put back a "
             "copy from a backup; or "
           + leaveOut + " and import the rest";
}

// The error of a damaged source, and whether it still carries SQLite's code for damage.
static std::pair<QString, bool> damageError(ImporterFixture &f)
{
    try {
        f.import({MessageResult::Yes});
    } catch (const ESQLite3Error &error) {
        return {error.message(), error.isDamagedFile()};
    }
    return {"<no error>", false};
}

void TestDbImporterFrame::sourceNotADatabase()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QStringList, schema);
    QFETCH(QString, emptySource);
    QFETCH(QString, rowsSource);
    QFETCH(QString, rowsQuery);
    QFETCH(QStringList, rows);
    QFETCH(QString, leaveOut);
    ImporterFixture f(importer, fileName);
    QVERIFY(TestFiles::writeFile(f.source(), QByteArray(4096, 'x')));
    QCOMPARE(damageError(f),
             std::pair(damagedSource(f.source(), fileName, "SQLite3 error: file is not a database",
                                     leaveOut),
                       true));
    QCOMPARE(f.destEntries(), QStringList()); // nothing half-made is left
    // An empty file, which SQLite would take for a database without tables.
    QVERIFY(TestFiles::writeFile(f.source(), QByteArray()));
    QCOMPARE(f.importError(), damagedSource(f.source(), fileName, "it is empty", leaveOut));
    QCOMPARE(f.destEntries(), QStringList());

    // A second run imports.
    QFile::remove(f.source());
    f.createSource(emptySource + rowsSource);
    QVERIFY(f.import({MessageResult::Yes}));
    QCOMPARE(f.destRows(rowsQuery), rows);
}

void TestDbImporterFrame::destinationCannotBeCreated()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, emptySource);
    ImporterFixture f(importer, fileName);
    f.createSource(emptySource);
    const QString notAFolder = f.filePath("file");
    QVERIFY(TestFiles::writeFile(notAFolder, "x"));
    QVERIFY(!f.importInto(notAFolder));
    const QString dest = notAFolder + Platform::pathDelimiter + fileName;
    const QString box = "Error: Error creating database file:\r" + dest + "\rCannot create file \""
                        + dest + "\". ";
#ifdef Q_OS_WIN
    // The system's own words for a path that goes through a file.
    QCOMPARE(f.messages.boxes.size(), 1);
    QVERIFY2(f.messages.boxes[0].startsWith(box), qPrintable(f.messages.boxes[0]));
#else
    QCOMPARE(f.messages.boxes, QStringList(box + "Not a directory"));
#endif
}

void TestDbImporterFrame::missingColumn()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QStringList, schema);
    QFETCH(QString, missingColumnSource);
    QFETCH(QString, missingColumnError);
    ImporterFixture f(importer, fileName);
    f.createSource(missingColumnSource);
    QCOMPARE(f.importError(), missingColumnError);
    QVERIFY(f.messages.boxes.isEmpty());
    QCOMPARE(f.destEntries(), QStringList()); // nothing half-made is left
}

// The total the progress goes by is found without reading the table: its largest rowid, an
// estimate, which deleted rows make too large and rowids below 1 too small; a table whose rowid
// its columns hide is counted, as is one whose largest rowid is more rows than the file can hold.
void TestDbImporterFrame::progressTotal_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("progress"); // the first amount told

    const QString rows
        = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
          "i < 5000) INSERT INTO Settings (Property, Value) SELECT 'P' || i, i FROM n;";
    QTest::newRow("rows one after the other")
        << "CREATE TABLE Settings (Property, Value);" + rows << "0 of about 5000 rows";
    QTest::newRow("rows deleted")
        << "CREATE TABLE Settings (Property, Value);" + rows
               + "DELETE FROM Settings WHERE rowid > 1000 AND rowid <= 4000;"
        << "0 of about 5000 rows";
    QTest::newRow("rowids below 1")
        << "CREATE TABLE Settings (Property, Value);"
           "INSERT INTO Settings (rowid, Property) VALUES (-7, 'a'), (0, 'b'), (2, 'c')"
        << "0 of about 2 rows";
    QTest::newRow("a rowid beyond what the rows could reach")
        << "CREATE TABLE Settings (Property, Value);"
           "INSERT INTO Settings (rowid, Property) VALUES (1, 'a'), (2, 'b'), (1000, 'c')"
        << "0 of about 1000 rows";
    QTest::newRow("a rowid beyond what the file can hold")
        << "CREATE TABLE Settings (Property, Value);"
           "INSERT INTO Settings (rowid, Property) VALUES (1, 'a'), (2, 'b'), "
           "(9223372036854775807, 'c')"
        << "0 of 3 rows";
    QTest::newRow("no rows") << "CREATE TABLE Settings (Property, Value);"
                             << "0 of about 0 rows";
    QTest::newRow("rowid hidden by columns")
        << "CREATE TABLE Settings (Property, Value, rowid, _rowid_, oid);"
           "INSERT INTO Settings (Property) VALUES ('a'), ('b'), ('c')"
        << "0 of 3 rows";
    QTest::newRow("no rowid")
        << "CREATE TABLE Settings (Property PRIMARY KEY, Value) WITHOUT ROWID;"
           "INSERT INTO Settings VALUES ('a', 1), ('b', 2)"
        << "0 of 2 rows";
}

void TestDbImporterFrame::progressTotal()
{
    QFETCH(QString, source);
    QFETCH(QString, progress);
    ImporterFixture f(kind("system"), "System.db");
    f.createSource(source);
    QVERIFY(f.import());
    QCOMPARE(f.messages.progress.value(0), progress);
}

// A System.db source whose Settings table fills a few hundred pages.
static void createLargeSource(const ImporterFixture &f, int rows, int valueLength)
{
    f.createSource(QString("CREATE TABLE Settings (Property, Value);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < %1) INSERT INTO Settings SELECT 'P' || i, "
                           "printf('%.%2c', 'v') FROM n;")
                       .arg(rows)
                       .arg(valueLength));
}

// A good version 6 file from an earlier run, which a failed import must leave as it was; its bytes.
static QByteArray createOldDest(const ImporterFixture &f)
{
    DbFixtures::createDatabase(f.dest(), "CREATE TABLE Settings (Property, Value);"
                                         "INSERT INTO Settings VALUES ('Earlier', 'run')");
    return TestFiles::readFile(f.dest());
}

void TestDbImporterFrame::corruptPageInTheMiddle()
{
    ImporterFixture f(kind("system"), "System.db");
    createLargeSource(f, 3000, 200);
    QFile file(f.source());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    QVERIFY(pages > 100);
    QVERIFY(file.seek((pages / 2) * 4096)); // a leaf page of Settings, far from the first rows
    file.write(QByteArray(4096, '\xFF'));
    file.close();

    const QByteArray old = createOldDest(f);
    QCOMPARE(damageError(f),
             std::pair(damagedSource(f.source(), "System.db",
                                     "SQLite3 error: database disk image is malformed",
                                     "untick \"System settings\" (on the command line: leave "
                                     "system out of --only)"),
                       true));
    // Not the rows before the damage either: the earlier file is there as it was.
    QCOMPARE(f.destEntries(), QStringList("System.db"));
    QCOMPARE(TestFiles::readFile(f.dest()), old);
}

void TestDbImporterFrame::insertFailsForDiskFull()
{
    POSIX_ONLY("a file size limit (RLIMIT_FSIZE) to fill the disk");
    // More rows than the destination's 32 MiB page cache holds, so inserts write to the file
    // before COMMIT: the insert itself fails.
    ImporterFixture f(kind("system"), "System.db");
    createLargeSource(f, 40000, 1000);
    const QByteArray old = createOldDest(f);
    QString error;
    {
        const TestFiles::FileSizeLimit limit(256 * 1024); // files may not grow beyond this
        error = f.importError({MessageResult::Yes});
    }
    // Past the size limit write() fails with EFBIG, which SQLite reports as an I/O error.
    QCOMPARE(error, QString("SQLite3 error: disk I/O error"));
    QCOMPARE(f.destEntries(), QStringList("System.db"));
    QCOMPARE(TestFiles::readFile(f.dest()), old);
}

QTEST_GUILESS_MAIN(TestDbImporterFrame)
#include "TestDbImporterFrame.moc"
