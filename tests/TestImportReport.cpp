/*
 * Runs small version 5 imports and checks three views of the same run against each other: the
 * report structure the importers fill, the text made from it and the JSON made from it. The
 * database tests write a source file from SQL, import it through a fixture or a whole run, then
 * compare counts, facts and the rows that arrived. Helpers turn facts and report lines into plain
 * strings with times and folders replaced, so that the expected texts can be written out in the
 * data functions. The layout tests skip the import and fill a report by hand. A balance check
 * shared by the import tests holds the counts of a table together.
 */
#include "CliRunner.h"
#include "ImporterFixture.h"
#include "TestFiles.h"
#include "importers/Accounts.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SettingsConverter.h"
#include "KindImport.h"
#include "importers/SystemSettings.h"
#include "importrun/ImportRun.h"
#include "importrun/RunSummary.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QThread>

#include <atomic>

// The report of a run: every row read is accounted for, the rows that did not arrive as they were
// are named by their place and key, and the settings files tell what was found in them.
using TestFiles::writeFile;

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data is no
// test itself: it fills the table for the slot of the same name without the ending, which then
// runs once per row. A new pair therefore needs both names to match exactly, and the columns
// fetched must have the type they were added with.
class TestImportReport : public QObject
{
    Q_OBJECT

private slots:
    void databaseTables_data();
    void databaseTables();
    void rowidsAndValues_data();
    void rowidsAndValues();
    void readOrderKeptWithTheRowid_data();
    void readOrderKeptWithTheRowid();
    void repeatedKeysAmongManyRows_data();
    void repeatedKeysAmongManyRows();
    void unusualKeysThroughGroups_data();
    void unusualKeysThroughGroups();
    void blobKeysInUtf16File();
    void reportAfterErrorAndStop_data();
    void reportAfterErrorAndStop();
    void settingsFiles_data();
    void settingsFiles();
    void jsonReadsBackToTheSameFacts();
    void listsShortenedOnScreenOnly();
    void valuesComeBackFromTheTemporaryFile();
    void valuesStayOnOneLine_data();
    void valuesStayOnOneLine();
    void valuesAsSql_data();
    void valuesAsSql();
    void valuesOnTheirLine_data();
    void valuesOnTheirLine();
    void reportHead_data();
    void reportHead();
    void questionsKeepTheirLines_data();
    void questionsKeepTheirLines();
    void kindTimeLeavesOutTheWait();
    void startLine_data();
    void startLine();
    void dryRunChangesNothing_data();
    void dryRunChangesNothing();
};

// Test columns keep their values by meta type, so a type of the program has to be known to Qt's
// meta type system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Importer)

using DbFixtures::version5Players;

namespace {

// The lines of the text report about one kind, from its heading to the line before the next
// kind's, with its time as "N ms" and its version 5 folder as "$V5".
QStringList kindLines(const KindResult &result,
                      const QString &fileName,
                      const QString &v5Folder,
                      const QString &error = QString())
{
    // The text is made from a whole report, so the result is wrapped in a report with a single
    // kind. The head lines of that report come first and are cut off below.
    ImportReport report;
    KindReport &kind = report.kinds.emplace_back();
    kind.fileName = fileName;
    kind.error = error;
    kind.milliseconds = 0;
    // The result is lent to the report by moving it in, and moved back as soon as the text is
    // made, so the caller's object is empty only between these lines. The cast writes through a
    // const reference: the object behind it must not itself be declared const.
    kind.result = std::move(const_cast<KindResult &>(result));
    QStringList lines = reportText(report).split(u'\n');
    const_cast<KindResult &>(result) = std::move(kind.result);
    // A list search with a regular expression matches whole lines, hence the ".*" after the file
    // name. With no such heading the index is -1 and mid keeps the whole list, so a failed
    // comparison shows the report as it came out.
    lines = lines.mid(
        lines.indexOf(QRegularExpression("^" + QRegularExpression::escape(fileName) + ": .*")));
    lines.removeAll(QString());
    // The temporary folder and the platform's delimiter differ from run to run and system to
    // system; both become "$V5/", which the expected lines contain as fixed text.
    lines.replaceInStrings(v5Folder + Platform::pathDelimiter, "$V5/");
    // The time is replaced only at the end of a line, where a kind's heading has it, so that
    // digits inside a value are left alone.
    lines.replaceInStrings(QRegularExpression(R"(\(\d+ ms\)$)"), "(N ms)");
    return lines;
}

// The skipped rows of a table as "place by place".
QStringList skips(const TableReport &table)
{
    // Leaves out rowids and values, which makes it short enough to compare long lists of skips:
    // row 20 whose key row 19 took gives "20 by 19".
    QStringList result;
    // A log can hold more facts than stay in memory, so it is read in order through a reader
    // instead of by index.
    FactLog::Reader reader(table.skippedRows);
    RowFact fact;
    while (reader.next(fact))
        result << QString("%1 by %2").arg(fact.row).arg(fact.takenBy);
    return result;
}

// The facts of a table as "kind place/rowid", a skip with "by place/rowid" of the row that holds
// its key, and the values of a row that did not arrive: "column=type:text", a BLOB's and an
// ill-formed text's bytes in hexadecimal, the NULLs only counted. "-" stands for a rowid where the
// table has none.
QStringList factLines(const TableReport &table)
{
    // Both arrays are indexed with the enumerators' numbers. Their order has to follow
    // RowFact::Kind and ValueType, and a new enumerator needs its name added here, or the lookup
    // runs past the end.
    static const char *const kinds[] = {"skipped", "leftOut", "renamed", "changed"};
    static const char *const types[] = {"null", "integer", "real", "text", "blob"};
    // Where the table's rowid could not be read, the number in a fact means nothing, so a dash is
    // printed instead of it.
    const bool rowids = table.rowids == RowidAccess::Read;
    const auto rowid = [rowids](qint64 id) {
        return rowids ? QString::number(id) : QString("-");
    };
    QStringList lines;
    // Skips are kept in a log of their own and come out after the other facts, whatever their
    // place. A row that was renamed and then skipped appears twice, as in "renamed 2/8" and
    // further down "skipped 2/8 by 1/3".
    for (const FactLog *log : {&table.rowFacts, &table.skippedRows}) {
        FactLog::Reader reader(*log);
        RowFact fact;
        while (reader.next(fact)) {
            QString line = QString("%1 %2/%3")
                               .arg(kinds[int(fact.kind)])
                               .arg(fact.row)
                               .arg(rowid(fact.rowid));
            // Only a skip has a row that holds its key; for the other kinds of fact these two
            // fields are not shown.
            if (fact.kind == RowFact::Kind::Skipped)
                line += QString(" by %1/%2").arg(fact.takenBy).arg(rowid(fact.takenByRowid));
            // The NULLs are counted instead of listed because a row of Players has 28 columns:
            // with Player and Balance set, the line ends in "(26 NULL)".
            int nulls = 0;
            for (const RowValue &value : fact.values) {
                if (value.type == ValueType::Null) {
                    ++nulls;
                    continue;
                }
                // Decoding puts U+FFFD in place of ill-formed bytes, so encoding the result again
                // gives other bytes than the stored ones. The bytes 41 FF come back as 41 EF BF
                // BD, differ, and are shown as "x41ff".
                const bool hex = value.type == ValueType::Blob
                                 || QString::fromUtf8(value.bytes).toUtf8() != value.bytes;
                line += QString(" %1=%2:%3")
                            .arg(value.column, types[int(value.type)],
                                 hex ? "x" + value.bytes.toHex() : QString::fromUtf8(value.bytes));
            }
            if (nulls)
                line += QString(" (%1 NULL)").arg(nulls);
            lines << line;
        }
    }
    return lines;
}

// The rule behind the counts: a row read ends in exactly one of written, skipped, left out or
// discarded. Renamed and changed are not in the sum, since such a row is also written or skipped.
// In the "language" case 5 = 3 + 1 + 1 + 0, beside 2 renamed and 2 changed. A failing QCOMPARE
// leaves only this helper: the failure is recorded, and the calling test goes on.
void checkBalance(const KindResult &result)
{
    for (const TableReport &table : result.tables)
        QCOMPARE(table.read, table.written + table.skipped + table.leftOut + table.discarded);
}

} // namespace

// The cases fix the whole text for a kind, down to the column widths, which follow the longest
// table name. In the "system" case rows 1, 4 and 5 are written, row 3 repeats the key of row 1,
// and rows 2 and 6 are left out by rule, so the counts read 6, 3, 1, 2, 0.
void TestImportReport::databaseTables_data()
{
    QTest::addColumn<Importer>("importer");
    QTest::addColumn<QString>("fileName");
    // The columns are declared in the SQL without a type or as TEXT, so BLOBs stay BLOBs in the
    // source: SQLite's column affinity does not convert them.
    QTest::addColumn<QString>("sql");
    // The source sizes are whole SQLite pages of 4096 bytes. A file with one small table has two,
    // the schema and the table, hence 8192.
    QTest::addColumn<QStringList>("expected"); // the kind's lines of the text report

    // Version 5 tables without a key constraint, so that a key can come twice.
    QTest::newRow("system")
        << kind("system") << "System.db"
        << "CREATE TABLE Settings (Property TEXT, Value TEXT);"
           "INSERT INTO Settings VALUES ('Port', '1'), ('AdminPort', '2'),"
           " ('Port', '3'), ('Name', CAST(x'41FF42' AS TEXT)),"
           " ('Logo', x'4142'), ('MainWidth', '9');"
        << QStringList{
               "System.db: imported (N ms)",
               "    source: $V5/System.db, 8192 bytes",
               "    table     read  written  skipped  left out  discarded  renamed  changed",
               "    Settings     6        3        1         2          0        0        2",
               "    Settings rows (find one in version 5: SELECT * FROM \"Settings\" WHERE rowid = "
               "N)",
               "        rowid 2 (Property=AdminPort): left out by rule",
               "            values: Property='AdminPort', Value='2'",
               "        rowid 3 (Property=Port): skipped, its key taken by rowid 1",
               "            values: Property='Port', Value='3'",
               "        rowid 4 (Property=Name): column Value: ill-formed text replaced by U+FFFD",
               "        rowid 5 (Property=Logo): column Value: BLOB read as text",
               "        rowid 6 (Property=MainWidth): left out by rule",
               "            values: Property='MainWidth', Value='9'",
           };
    // A rename that lands on a name already written is skipped, and names the row that has it; a
    // BLOB renamed is reported under the name it is stored by. A row's facts are on one line.
    QTest::newRow("language")
        << kind("language") << "Language.db"
        << "CREATE TABLE Language (Property TEXT, Value TEXT);"
           "INSERT INTO Language VALUES ('ChipsNone', 'x'), ('FilterSitnGo', 'a'),"
           " ('FilerSitnGo', 'b'), (x'4848456E64537465657436', 'c'),"
           " (CAST(x'48FF' AS TEXT), 'd');"
        << QStringList{
               "Language.db: imported (N ms)",
               "    source: $V5/Language.db, 8192 bytes",
               "    table     read  written  skipped  left out  discarded  renamed  changed",
               "    Language     5        3        1         1          0        2        2",
               "    Language rows (find one in version 5: SELECT * FROM \"Language\" WHERE rowid = "
               "N)",
               "        rowid 1 (Property=ChipsNone): left out by rule",
               "            values: Property='ChipsNone', Value='x'",
               "        rowid 3 (Property=FilterSitnGo): renamed from FilerSitnGo; skipped, its "
               "key taken by rowid 2",
               "            values: Property='FilerSitnGo', Value='b'",
               "        rowid 4 (Property=HHEndStreet6): column Property: BLOB read as text; "
               "renamed from HHEndSteet6",
               QString::fromUtf8("        rowid 5 (Property=H\uFFFD): column Property: ill-formed "
                                 "text replaced by U+FFFD"),
           };
    // Both key columns changed: each change is reported, under the key as stored.
    QTest::newRow("notes")
        << kind("notes") << "PlayerNotes.db"
        << "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
           "INSERT INTO Notes VALUES ('ann', 'bob', '1', '', 'x'),"
           " ('ann', 'cy', '2', '', x'00'), (CAST(x'FF' AS TEXT), x'62', '3',"
           " '', 'y'), ('ann', 'bob', '4', '', x'7A');"
        << QStringList{
               "PlayerNotes.db: imported (N ms)",
               "    source: $V5/PlayerNotes.db, 8192 bytes",
               "    table  read  written  skipped  left out  discarded  renamed  changed",
               "    Notes     4        3        1         0          0        0        4",
               "    Notes rows (find one in version 5: SELECT * FROM \"Notes\" WHERE rowid = N)",
               "        rowid 2 (Author=ann, Subject=cy): column Note: BLOB read as text",
               QString::fromUtf8(
                   "        rowid 3 (Author=\uFFFD, Subject=b): column Author: ill-formed text "
                   "replaced by U+FFFD; column Subject: BLOB read as text"),
               "        rowid 4 (Author=ann, Subject=bob): column Note: BLOB read as text; "
               "skipped, its key taken by rowid 1",
               "            values: Author='ann', Subject='bob', Color='4', Chat='', Note=x'7A'",
           };
    // A kind with two tables: one block of counts comes first, then the facts table by table.
    // 'Ann' and 'ann' are different keys, so of the four players only the second 'Ann' is skipped.
    // Columns the insert did not name are listed as NULL, so that the row can be put back whole.
    // The file has three pages, the schema and one for either table, which makes 12288 bytes.
    QTest::newRow("accounts")
        << kind("accounts") << "Accounts.db"
        << QString("CREATE TABLE House (Name, Value);"
                   "INSERT INTO House VALUES ('Rake', '1'), ('Rake', '2');")
               + version5Players
               + "INSERT INTO Players (Player) VALUES ('Ann'), ('ann'),"
                 " ('Bo'), ('Ann');"
        << QStringList{
               "Accounts.db: imported (N ms)",
               "    source: $V5/Accounts.db, 12288 bytes",
               "    table    read  written  skipped  left out  discarded  renamed  changed",
               "    House       2        1        1         0          0        0        0",
               "    Players     4        3        1         0          0        0        0",
               "    House rows (find one in version 5: SELECT * FROM \"House\" WHERE rowid = N)",
               "        rowid 2 (Name=Rake): skipped, its key taken by rowid 1",
               "            values: Name='Rake', Value='2'",
               "    Players rows (find one in version 5: SELECT * FROM \"Players\" WHERE rowid = "
               "N)",
               "        rowid 4 (Player=Ann): skipped, its key taken by rowid 1",
               "            values: Player='Ann', Title=NULL, Level=NULL, RealName=NULL, "
               "PasswordHash=NULL, Gender=NULL, Location=NULL, Balance=NULL, LastReset=NULL, "
               "Permissions=NULL, Tickets=NULL, ChipsTransfer=NULL, ChipsAccept=NULL, Chat=NULL, "
               "ChatColor1=NULL, ChatColor2=NULL, FirstLogin=NULL, LastLogin=NULL, Logins=NULL, "
               "Email=NULL, ValCode=NULL, Avatar=NULL, AvatarFile=NULL, Custom=NULL, Note=NULL, "
               "ERake=NULL, PRake=NULL, TFees=NULL",
           };
}

void TestImportReport::databaseTables()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);

    ImporterFixture f(importer, fileName);
    f.createSource(sql);
    QVERIFY(f.import());
    QCOMPARE(f.report.outcome, KindOutcome::Imported);
    QCOMPARE(f.report.sourcePath, f.source());
    // The size is taken from the file after the import, so this also fails if the importer removed
    // or rewrote its source with another length.
    QCOMPARE(f.report.sourceSize, QFileInfo(f.source()).size());
    QVERIFY(!f.report.privateCopy);
    checkBalance(f.report);

    QCOMPARE(kindLines(f.report, fileName, f.v5Folder()).join('\n'), expected.join('\n'));
}

// Each fact names its row by the version 5 rowid, however the table hides or lacks it, and a row
// that did not arrive carries every value the select read of it, as stored in version 5, so that
// it can be found there and put back by hand.
void TestImportReport::rowidsAndValues_data()
{
    QTest::addColumn<Importer>("importer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sql");
    // Only Accounts.db has a second table here: 0 is House there, 1 is Players.
    QTest::addColumn<int>("table");         // which of the kind's tables
    QTest::addColumn<QString>("rowidName"); // empty: the report names rows by place only
    QTest::addColumn<QStringList>("facts"); // as factLines gives them: own facts, then skips

    // The first placeholder adds columns to hide the names of the rowid, the second adds what
    // follows the closing bracket, such as WITHOUT ROWID. The columns have no type, so a number
    // inserted as 99999 stays an integer and can be told from the text '99999'.
    const QString settings = "CREATE TABLE Settings (Property, Value%1)%2;";
    // Place and rowid differ: the rows at 10, 20 and 35 are read as places 1, 2 and 3. The facts
    // need both numbers, and the third row is "3/35", skipped by "1/10".
    QTest::newRow("rowids with gaps")
        << kind("system") << "System.db"
        << settings.arg("", "")
               + "INSERT INTO Settings (rowid, Property, Value) VALUES (10, 'Port', '1'),"
                 " (20, 'AdminPort', '2'), (35, 'Port', 99999);"
        << 0 << "rowid"
        << QStringList{"leftOut 2/20 Property=text:AdminPort Value=text:2",
                       "skipped 3/35 by 1/10 Property=text:Port Value=integer:99999"};
    // Rows are read in rowid order, which is not the order they were inserted in.
    QTest::newRow("integer primary key")
        << kind("system") << "System.db"
        << "CREATE TABLE Settings (Id INTEGER PRIMARY KEY, Property, Value);"
           "INSERT INTO Settings VALUES (100, 'A', '1'), (5, 'A', '2');"
        << 0 << "rowid" << QStringList{"skipped 2/100 by 1/5 Property=text:A Value=text:1"};
    // SQLite knows the rowid by three names, and a column of the same name hides the one it uses.
    // With a column "rowid" the row must be found through "_rowid_", and the report has to give
    // that name, since a query by "rowid" would search the column with 'x' and 'y'.
    QTest::newRow("a column named rowid")
        << kind("system") << "System.db"
        << settings.arg(", rowid", "")
               + "INSERT INTO Settings (_rowid_, Property, Value, rowid) VALUES (7, 'A', '1', 'x'),"
                 " (9, 'A', '2', 'y');"
        << 0 << "_rowid_" << QStringList{"skipped 2/9 by 1/7 Property=text:A Value=text:2"};
    // Column names ignore letter case in SQLite, so a column ROWID hides rowid as well. That
    // leaves oid as the last name.
    QTest::newRow("columns named ROWID and _rowid_")
        << kind("system") << "System.db"
        << settings.arg(", ROWID, _rowid_", "")
               + "INSERT INTO Settings (oid, Property, Value) VALUES (3, 'A', '1'), (4, 'A', '2');"
        << 0 << "oid" << QStringList{"skipped 2/4 by 1/3 Property=text:A Value=text:2"};
    // Found again by their place: the rows are read once more up to it.
    QTest::newRow("every name of the rowid taken")
        << kind("system") << "System.db"
        << settings.arg(", rowid, _rowid_, OID", "")
               + "INSERT INTO Settings (Property, Value) VALUES ('A', '1'), ('MainWidth', '5'),"
                 " ('A', '2');"
        << 0 << ""
        << QStringList{"leftOut 2/- Property=text:MainWidth Value=text:5",
                       "skipped 3/- by 1/- Property=text:A Value=text:2"};
    // Such a table has no rowid at all and is kept in the order of its primary key, here N from 1
    // to 4, so the places agree with the order of the insert. Row 3 has a new key and an empty
    // value: it is written and gives no fact.
    QTest::newRow("without rowid")
        << kind("system") << "System.db"
        << settings.arg(", N PRIMARY KEY", " WITHOUT ROWID")
               + "INSERT INTO Settings VALUES ('A', '1', 1), ('MainWidth', '5', 2), ('B', '', 3),"
                 " ('A', '2', 4);"
        << 0 << ""
        << QStringList{"leftOut 2/- Property=text:MainWidth Value=text:5",
                       "skipped 4/- by 1/- Property=text:A Value=text:2"};
    // The values as stored: every storage class, a number that needs 17 digits, a quote, a line
    // break, bytes that are no UTF-8; none of it changes what is stored of the rows that arrive.
    QTest::newRow("every storage class")
        << kind("notes") << "PlayerNotes.db"
        << "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
           "INSERT INTO Notes VALUES ('a', 'b', 1, '', ''), ('a', 'b', NULL, 0.1 + 0.2, x'00FF'),"
           " ('a', 'b', 42, CAST(x'41FF' AS TEXT), 'it''s' || char(13) || 'x'), ('a', 'b', 2.5,"
           " 1e300, -9223372036854775808);"
        << 0 << "rowid"
        << QStringList{
               "changed 2/2", // the BLOB, which is no UTF-8 either
               "changed 2/2",
               "changed 3/3",
               "skipped 2/2 by 1/1 Author=text:a Subject=text:b Chat=real:0.30000000000000004 "
               "Note=blob:x00ff (1 NULL)",
               "skipped 3/3 by 1/1 Author=text:a Subject=text:b Color=integer:42 Chat=text:x41ff "
               "Note=text:it's\rx",
               "skipped 4/4 by 1/1 Author=text:a Subject=text:b Color=real:2.5 Chat=real:1.0e+300 "
               "Note=integer:-9223372036854775808"};
    // What the review asked for: the balance of the second Ann, and where she is in version 5.
    QTest::newRow("a player's balance")
        << kind("accounts") << "Accounts.db"
        << QString("CREATE TABLE House (Name, Value);") + version5Players
               + "INSERT INTO Players (rowid, Player, Balance) VALUES (1, 'Ann', '10'),"
                 " (2, 'Bo', '0'), (42, 'Ann', '99999');"
        << 1 << "rowid"
        << QStringList{"skipped 3/42 by 1/1 Player=text:Ann Balance=text:99999 (26 NULL)"};
    // A rename lands on a name taken: both facts name the same rowid.
    QTest::newRow("renamed and skipped")
        << kind("language") << "Language.db"
        << "CREATE TABLE Language (Property, Value);"
           "INSERT INTO Language (rowid, Property, Value) VALUES (3, 'FilterSitnGo', 'a'),"
           " (8, 'FilerSitnGo', 'b'), (9, 'ChipsNone', 'c');"
        << 0 << "rowid"
        << QStringList{"renamed 2/8", "leftOut 3/9 Property=text:ChipsNone Value=text:c",
                       "skipped 2/8 by 1/3 Property=text:FilerSitnGo Value=text:b"};
}

// Imports one source and compares one of its tables; the balance is checked for the others too.
void TestImportReport::rowidsAndValues()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(int, table);
    QFETCH(QString, rowidName);
    QFETCH(QStringList, facts);

    ImporterFixture f(importer, fileName);
    f.createSource(sql);
    QVERIFY(f.import());
    const TableReport &report = f.report.tables.at(size_t(table));
    // The name of the rowid counts only if the rowid was read. Otherwise an empty name is
    // compared, whatever the field holds, which matches the cases that name rows by place.
    QCOMPARE(report.rowids == RowidAccess::Read ? report.rowidName : QString(), rowidName);
    QCOMPARE(factLines(report).join("\n"), facts.join("\n"));
    checkBalance(f.report);
}

// The copy reads the version 5 rowid beside the phase's columns; the rows still come in the order
// of the phase's own select (an index that covers its columns covers the rowid too), and the first
// read of a key wins as before.
void TestImportReport::readOrderKeptWithTheRowid_data()
{
    QTest::addColumn<QString>("index");       // SQL run before the rows go in
    // Which row wins follows from the read order. In table order, place 3 repeats the key of place
    // 1, so colours 1, 2 and 4 arrive. Through the index the notes come as w, x, y, z, that is
    // rowids 4, 3, 2, 1; now the key of rowid 1 was already read with rowid 3 at place 2, so 4, 3
    // and 2 arrive and the skip reads "4/1 by 2/3".
    QTest::addColumn<QStringList>("written"); // the notes' Color, in the order stored
    QTest::addColumn<QString>("skipped");     // as factLines gives it
    QTest::newRow("table order") << "" << QStringList{"1", "2", "4"}
                                 << "skipped 3/3 by 1/1 Author=text:a Subject=text:s1 "
                                    "Color=integer:3 Chat=text: Note=text:x";
    // SQLite reads the rows through the narrower index, in its order.
    QTest::newRow("covering index")
        << "CREATE INDEX i ON Notes (Note, Chat, Color, Subject, Author);"
        << QStringList{"4", "3", "2"}
        << "skipped 4/1 by 2/3 Author=text:a Subject=text:s1 Color=integer:1 Chat=text: "
           "Note=text:z";
}

void TestImportReport::readOrderKeptWithTheRowid()
{
    QFETCH(QString, index);
    QFETCH(QStringList, written);
    QFETCH(QString, skipped);
    ImporterFixture f(kind("notes"), "PlayerNotes.db");
    // The column Extra is in the table but not in the index, which makes the index the narrower of
    // the two while it still covers the columns that are copied. Without Extra, SQLite would have
    // less reason to read through the index, and the second case could fall back to table order.
    // Rows 1 and 3 share the key (a, s1).
    f.createSource("CREATE TABLE Notes (Author, Subject, Color, Chat, Note, Extra);" + index
                   + "INSERT INTO Notes (rowid, Author, Subject, Color, Chat, Note, Extra) VALUES"
                     " (1, 'a', 's1', 1, '', 'z', x'00'), (2, 'a', 's2', 2, '', 'y', x'00'),"
                     " (3, 'a', 's1', 3, '', 'x', x'00'), (4, 'a', 's3', 4, '', 'w', x'00');");
    QVERIFY(f.import());
    // The rowids of the version 6 file grow as rows are inserted, so this order is the order of
    // writing.
    QCOMPARE(f.destRows("SELECT Color FROM Notes ORDER BY rowid"), written);
    QCOMPARE(factLines(f.report.tables.front()), QStringList(skipped));
}

// Rows are written in groups: a key repeated inside a group, across groups and batches, at a
// group's edge, among rows left out by rule, must come out as if every row were inserted on its
// own: the first read wins, later ones are skipped with the row that took their key.
void TestImportReport::repeatedKeysAmongManyRows_data()
{
    // The same 2000 places serve both kinds; the rules that drop and rename rows exist for
    // Language.db.
    QTest::addColumn<bool>("language"); // Language.db, with left-out and renamed rows; else notes
    QTest::newRow("notes") << false;
    QTest::newRow("language, with rules") << true;
}

// Builds the source and, beside it, the expected outcome with a plain hash of the first places, as
// if rows were inserted one by one. The import has to give the same rows and the same skips.
void TestImportReport::repeatedKeysAmongManyRows()
{
    QFETCH(bool, language);
    // The key of each row, from 1: mostly new, some repeating a recent or a distant one, and for
    // Language.db some dropped by rule or renamed onto a name read before.
    const auto keyOf = [language](int place) {
        // The tests run from rare to common and the first that fits decides. Place 1313 is a
        // multiple of 13 and of 101 and is left out; place 1010 is a multiple of 101 and of 10 and
        // is a rename.
        if (language && place % 13 == 0)
            return QString("ChipsNone");
        if (language && place % 101 == 0)
            return QString("FilerSitnGo");
        // Place 20 repeats key "19". In Language.db this is not always a repeat: place 39 is left
        // out, so place 40 is the first with key "39" and is written. The expected lists are
        // therefore worked out below and not assumed from the place.
        if (place % 10 == 0)
            return QString::number(place - 1); // inside a group
        // Place 129 repeats key "127", two rows back across a multiple of 64. Place 1 would fit
        // the pattern too and give "-1", so it is excluded.
        if (place % 64 == 1 && place > 1)
            return QString::number(place - 2); // at a group's edge
        // The first such place is 629, which repeats key "112". The lower bound keeps the result
        // positive, as 517 is taken off.
        if (place % 37 == 0 && place > 600)
            return QString::number(place - 517); // across batches
        // Place 1 of Language.db has the name that FilerSitnGo is renamed to. Every rename further
        // down therefore lands on a taken name and has to be skipped by row 1.
        return place == 1 && language ? QString("FilterSitnGo") : QString::number(place);
    };
    QStringList values;
    QHash<QString, int> firstPlace;
    QStringList expectedRows;
    QStringList expectedSkips;
    for (int place = 1; place <= 2000; ++place) {
        const QString key = keyOf(place);
        // The place itself is stored as the value, so the version 6 rows tell which of several
        // rows with one key has won.
        values << (language ? QString("('%1', '%2')").arg(key).arg(place)
                            : QString("('a', '%1', 1, 'Yes', '%2')").arg(key).arg(place));
        // A row left out by rule is neither written nor skipped, and its key must not count as
        // taken.
        if (key == "ChipsNone")
            continue;
        // Repeats are judged by the name a row is stored under, after the rename, not by the name
        // it was read with.
        const QString stored = key == "FilerSitnGo" ? "FilterSitnGo" : key;
        // The hash is filled only when a row is written, so a third row with the same key also
        // names the first one and not the second.
        if (firstPlace.contains(stored)) {
            expectedSkips << QString("%1 by %2").arg(place).arg(firstPlace[stored]);
        } else {
            firstPlace[stored] = place;
            expectedRows << stored + '|' + QString::number(place);
        }
    }

    ImporterFixture f(language ? kind("language") : kind("notes"),
                      language ? "Language.db" : "PlayerNotes.db");
    f.createSource(QString(language ? "CREATE TABLE Language (Property, Value);"
                                      "INSERT INTO Language VALUES "
                                    : "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                                      "INSERT INTO Notes VALUES ")
                   + values.join(',') + ';');
    QVERIFY(f.import());
    // The rows are compared in stored order together with their place, so a group written out of
    // order fails even if the same rows arrive.
    QCOMPARE(f.destRows(language ? "SELECT Property, Lang1 FROM Language ORDER BY rowid"
                                 : "SELECT Subject, Note FROM Notes ORDER BY rowid"),
             expectedRows);
    const TableReport &table = f.report.tables.front();
    QCOMPARE(skips(table), expectedSkips);
    // The count in the report is held against the model, so it cannot merely agree with the other
    // counts of the same report.
    QCOMPARE(table.written, qint64(expectedRows.size()));
    checkBalance(f.report);
}

// Keys that differ from plain text, each read first at one place and again, as the same key or
// not, at another: the first is stored as its bytes were to be stored, and the second is skipped
// (naming the first) exactly when the stored keys are equal. Around them are 700 plain rows, so
// the places fall inside a group of inserts, at a group's edge and in another batch.
struct KeyCase
{
    // An SQL expression and not a value: the cases need BLOBs and ill-formed text, which a quoted
    // string cannot express.
    const char *first; // SQL for the version 5 Subject
    int firstPlace;
    const char *second;
    int secondPlace;
    QByteArray stored; // the first's Subject in version 6, hex
    // Whether the second row is expected to be skipped, that is, whether both keys are the same
    // once stored.
    bool sameKey;
};
// Makes the struct usable as the one column of the test table.
Q_DECLARE_METATYPE(KeyCase)

void TestImportReport::unusualKeysThroughGroups_data()
{
    QTest::addColumn<KeyCase>("keys");
    // The bytes EF BB BF followed by 6B, that is U+FEFF and "k". At the start of a value U+FEFF is
    // an ordinary character and has to be stored; taken for a byte order mark it would vanish and
    // leave "6b".
    const char *feff = "CAST(x'EFBBBF6B' AS TEXT)";
    QTest::newRow("U+FEFF first, in a group") << KeyCase{feff, 5, feff, 10, "efbbbf6b", true};
    QTest::newRow("U+FEFF alone and empty")
        << KeyCase{"CAST(x'EFBBBF' AS TEXT)", 5, "''", 6, "efbbbf", false};
    // The key is "k", NUL, "k". Handled as a C string it would end after one byte, so the length
    // has to travel with the bytes. Places 64 and 65 lie on both sides of a multiple of 64.
    QTest::newRow("NUL inside, at a group's edge")
        << KeyCase{"CAST(x'6B006B' AS TEXT)", 64, "CAST(x'6B006B' AS TEXT)", 65, "6b006b", true};
    // The counterpart: the two keys differ only from the NUL on and must stay two.
    QTest::newRow("NUL inside and cut short")
        << KeyCase{"CAST(x'6B006B' AS TEXT)", 63, "'k'", 64, "6b006b", false};
    // FF and FE are different bytes, but either becomes U+FFFD when the text is mended, so both
    // keys are stored as 6B EF BF BD. The comparison has to be made on the mended text.
    QTest::newRow("ill-formed, equal once mended")
        << KeyCase{"CAST(x'6BFF' AS TEXT)", 128, "CAST(x'6BFE' AS TEXT)", 129, "6befbfbd", true};
    QTest::newRow("BLOB, across batches") << KeyCase{"x'6B31'", 100, "x'6B31'", 400, "6b31", true};
    // SQLite itself holds a BLOB and a text with the same bytes to be unequal. Since a BLOB key is
    // stored as text, x'6B32' and 'k2' are one key here, and the second is skipped.
    QTest::newRow("BLOB and the same text") << KeyCase{"x'6B32'", 2, "'k2'", 300, "6b32", true};
    QTest::newRow("one-byte BLOBs") << KeyCase{"x'01'", 3, "x'02'", 4, "01", false};
    // Keys are compared byte by byte, without folding case.
    QTest::newRow("letter case") << KeyCase{"'Key'", 7, "'KEY'", 8, "4b6579", false};
}

void TestImportReport::unusualKeysThroughGroups()
{
    QFETCH(KeyCase, keys);
    QStringList values;
    for (int place = 1; place <= 700; ++place) {
        // The two special keys replace the plain ones at their places; the other places get a
        // subject of their own, so no other skip can occur.
        const QString subject = place == keys.firstPlace    ? keys.first
                                : place == keys.secondPlace ? keys.second
                                                            : QString("'plain%1'").arg(place);
        // The colour holds the place, which lets the check below find the version 6 row without
        // using its unusual key.
        values << QString("('a', %1, %2, '', '')").arg(subject).arg(place);
    }
    ImporterFixture f(kind("notes"), "PlayerNotes.db");
    f.createSource("CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                   "INSERT INTO Notes VALUES "
                   + values.join(',') + ';');
    QVERIFY(f.import());
    // SQLite's hex() writes capital letters, so the expected bytes are put in capitals too. The
    // comparison in hexadecimal keeps a NUL or U+FEFF visible.
    QCOMPARE(f.destRows(
                 QString("SELECT hex(Subject) FROM Notes WHERE Color = '%1'").arg(keys.firstPlace)),
             QStringList(QString::fromLatin1(keys.stored.toUpper())));
    const TableReport &table = f.report.tables.front();
    const QStringList expected
        = keys.sameKey ? QStringList(QString("%1 by %2").arg(keys.secondPlace).arg(keys.firstPlace))
                       : QStringList();
    QCOMPARE(skips(table), expected);
    // At most one row is skipped, so 700 or 699 are written; the next check holds that number
    // against the file itself.
    QCOMPARE(table.written, 700 - qint64(expected.size()));
    QCOMPARE(f.destRows("SELECT count(*) FROM Notes"), QStringList(QString::number(table.written)));
    checkBalance(f.report);
}

// A BLOB's bytes are the same in every database encoding, and are read as UTF-8 in a UTF-16 file
// too: two one-byte BLOB keys stay two keys.
void TestImportReport::blobKeysInUtf16File()
{
    ImporterFixture f(kind("system"), "System.db");
    f.createSource("PRAGMA encoding = 'UTF-16le';"
                   "CREATE TABLE Settings (Property, Value);"
                   "INSERT INTO Settings VALUES (x'6B31', x'C3A9'), (x'01', 'a'), (x'02', 'b'),"
                   " ('Grüße', x'FF');");
    QVERIFY(f.import());
    // The text 'Grüße' is stored as UTF-16 in the source and must arrive as UTF-8, 4772C3BCC39F65,
    // while the BLOB C3A9 must arrive with its bytes unchanged.
    QCOMPARE(
        f.destRows("SELECT hex(Property), hex(Value), typeof(Value) FROM Settings "
                   "ORDER BY rowid"),
        QStringList({"6B31|C3A9|text", "01|61|text", "02|62|text", "4772C3BCC39F65|EFBFBD|text"}));
    const TableReport &table = f.report.tables.front();
    QCOMPARE(table.skipped, 0);
    QCOMPARE(table.changedValues, 6); // five BLOBs, one of them also ill-formed
}

// After an error or a stop the report tells what is in the version 6 folder: nothing of the kind
// under way, and the later kinds not run; every row read is still accounted for.
void TestImportReport::reportAfterErrorAndStop_data()
{
    QTest::addColumn<bool>("stop"); // else a damaged page in the notes
    QTest::newRow("error") << false;
    QTest::newRow("stop") << true;
}

// Stops the run once the notes' copy has read rows: SQLite's stop check asks from both threads.
class StoppingMessages : public ScriptedMessages
{
public:
    // Left off for the case with the damaged page, where the same class serves without stopping.
    bool stopInNotes = false;
    // Once set, the flag stays set, so the kinds after the notes find it too.
    bool stopRequested() const override { return m_stop; }
    // Progress reports do not say which file they belong to, so the name is kept from the start of
    // the kind.
    void startKind(const QString &fileName, int, int) override { m_fileName = fileName; }
    void showProgress(qint64 done, qint64, ProgressUnit) override
    {
        // The stop must come after more than 5000 rows of the notes, because the test also wants
        // skipped rows. This only raises the flag; the run ends when it next asks stopRequested.
        if (stopInNotes && m_fileName == "PlayerNotes.db" && done >= 8192)
            m_stop = true;
    }

private:
    QString m_fileName;
    // Written where progress is shown and read from the other thread as well, hence atomic.
    std::atomic<bool> m_stop = false;
};

void TestImportReport::reportAfterErrorAndStop()
{
    QFETCH(bool, stop);
    QTemporaryDir dir;
    const QString v5 = dir.filePath("v5");
    QDir().mkpath(v5);
    DbFixtures::createDatabase(v5 + "/System.db", "CREATE TABLE Settings (Property, Value);"
                                                  "INSERT INTO Settings VALUES ('A', '1');");
    // The 30000 rows have only 5000 different subjects: row 5001 has subject 1 again, and from
    // there on each row is a repeat. The 100 letters in every note spread the rows over many
    // pages, so that one can be damaged well behind the first repeats.
    DbFixtures::createDatabase(v5 + "/PlayerNotes.db",
                               "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 30000) INSERT INTO Notes SELECT 'a', i % 5000, i, '', "
                               "printf('%.100c', 'n') FROM n;");
    if (!stop) {
        // The file object ends with this block, which writes its buffer out and closes the file
        // before the import opens it.
        QFile file(v5 + "/PlayerNotes.db");
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The division by 4096 counts pages, and the product puts the position on a page boundary:
        // with 900 pages it would be page offset 600. The first page with the schema stays whole,
        // so the database opens and the error appears only during the copy.
        QVERIFY(file.seek((file.size() / 4096 * 2 / 3) * 4096)); // a leaf page after 5000 rows
        file.write(QByteArray(4096, '\xFF'));
    }
    writeFile(v5 + "/Blacklist.xml", "<b/>\n");
    ImportKindSet kinds;
    kinds.set(kindIndex(*kind("system"))).set(kindIndex(*kind("notes")));
    kinds.set(kindIndex(*kind("blacklist")));
    StoppingMessages messages;
    messages.stopInNotes = stop;
    // The version 6 folder does not exist yet, so one question is to be expected: whether to
    // create it.
    messages.answers = {MessageResult::Yes};
    ImportReport report;
    // An error leaves runImport as an exception, of which the helper returns the message, or "<no
    // error>". The report is passed by reference and stays readable afterwards.
    const QString error = DbFixtures::errorMessage([&] {
        runImport({v5, dir.filePath("v6"), kinds}, messages, report);
    });
    // The error names the damaged version 5 file (its whole text is tested with the importers).
    const QString damaged = "The version 5 file \"" + v5 + Platform::pathDelimiter
                            + "PlayerNotes.db\" is damaged (SQLite3 error: database disk image is "
                              "malformed). Nothing was written for it";
    // A stop is no error: the run then returns in the ordinary way. The damaged case compares only
    // the start of the message, since more text may follow.
    QVERIFY2(stop ? error == "<no error>" : error.startsWith(damaged), qPrintable(error));

    QCOMPARE(report.ended, stop ? RunEnd::Stopped : RunEnd::Failed);
    QCOMPARE(report.kinds.size(), size_t(3));
    // What was finished before the error or stop stays imported and keeps its counts.
    QCOMPARE(report.kinds[0].result.outcome, KindOutcome::Imported);
    QCOMPARE(report.kinds[0].result.tables[0].written, 1);
    const KindResult &notes = report.kinds[1].result;
    QCOMPARE(notes.outcome, stop ? KindOutcome::Stopped : KindOutcome::Failed);
    QVERIFY(!QFileInfo::exists(dir.filePath("v6/PlayerNotes.db")));
    const TableReport &table = notes.tables.at(0);
    // Rows had been inserted by then, but the file was given up. They have to be counted as
    // discarded, not as written.
    QCOMPARE(table.written, 0);
    // Proves that the run got beyond row 5000. Without it, a stop or error too early would pass
    // the balance check with nothing skipped.
    QVERIFY2(table.skipped > 0, qPrintable(QString::number(table.read)));
    checkBalance(notes);
    QCOMPARE(report.kinds[2].result.outcome,
             stop ? KindOutcome::NotRunAfterStop : KindOutcome::NotRunAfterError);
    QVERIFY(!QFileInfo::exists(dir.filePath("v6/Blacklist.xml")));

    const QStringList lines = kindLines(notes, "PlayerNotes.db", v5, report.kinds[1].error);
    const QStringList heading
        = stop ? QStringList{"PlayerNotes.db: NOT imported (stopped): stopped by the operator "
                             "(N ms)"}
               : QStringList{"PlayerNotes.db: NOT imported (error): an error ended the run (N ms)",
                             "    error: The version 5 file \"$V5/PlayerNotes.db\" is damaged "
                             "(SQLite3 error: database disk image is malformed)."};
    // Cut to the length of the expected heading, because the error line goes on behind
    // "malformed)." with text that is not compared here.
    QCOMPARE(lines.mid(0, heading.size()).join('\n').left(heading.join('\n').size()),
             heading.join('\n'));
    // Nothing written: every row read is skipped or discarded.
    const QRegularExpression counts(R"(^    Notes +(\d+) +0 +(\d+) +0 +(\d+) +0 +0$)");
    // The zeros in the pattern are part of the check: nothing written, left out, renamed or
    // changed. The three groups take read, skipped and discarded.
    const qsizetype at = lines.indexOf(counts);
    QVERIFY2(at > 0, qPrintable(lines.join('\n')));
    const QRegularExpressionMatch match = counts.match(lines[at]);
    QCOMPARE(match.captured(1).toLongLong(), table.read);
    QCOMPARE(match.captured(2).toLongLong(), table.skipped);
    QCOMPARE(match.captured(3).toLongLong(), table.discarded);
    // The heading of a kind that was not run has no time at its end. The lookup by value gives an
    // empty string, and so a plain failure, if there is no line.
    if (!stop)
        QCOMPARE(kindLines(report.kinds[2].result, "Blacklist.xml", v5, QString()).value(0),
                 "Blacklist.xml: NOT imported (not run: an error ended the import)");
}

void TestImportReport::settingsFiles_data()
{
    // The bytes of the file as a whole, byte order mark included.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("encoding"); // the start of it
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("renamed");
    // Counts replacements, while the next column lists the lines they were on, so the two may
    // differ.
    QTest::addColumn<qint64>("replaced");
    QTest::addColumn<QList<qint64>>("replacedLines");

    // CR LF ends one line, not two, which makes three lines with the bad byte on the second. The
    // literal is split after the mark because "\xBFa" would be read as one hexadecimal escape.
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "a\r\nb\xFF\nc")
                                << false << "UTF-8 with a mark" << 3LL << 0LL << 1LL
                                << QList<qint64>{2};
    // U+FFFD written in the file is a character like any other.
    QTest::newRow("utf-8 own U+FFFD")
        << QByteArray("\xEF\xBB\xBF\xEF\xBF\xBD") << false << "UTF-8 with a mark" << 1LL << 0LL
        << 0LL << QList<qint64>{};
    // A lone CR ends a line too. E2 82 are the first two bytes of a three-byte sequence; cut off
    // by the end of the file, they count as one replacement.
    QTest::newRow("utf-8 unfinished at the end")
        << QByteArray("\xEF\xBB\xBFx\r\xE2\x82") << false << "UTF-8 with a mark" << 2LL << 0LL
        << 1LL << QList<qint64>{2};
    // A high surrogate needs a low one behind it, and here the letter b follows. The size of 10 is
    // given because the text is full of NULs, at the first of which a plain literal would end.
    QTest::newRow("utf-16 le lone high surrogate")
        << QByteArray("\xFF\xFE"
                      "a\0\n\0\x00\xD8"
                      "b\0",
                      10)
        << false << "UTF-16 LE" << 2LL << 0LL << 1LL << QList<qint64>{2};
    QTest::newRow("utf-16 be lone low surrogate")
        << QByteArray("\xFE\xFF\0a\xDC\0", 6) << false << "UTF-16 BE" << 1LL << 0LL << 1LL
        << QList<qint64>{1};
    // Without a mark the bytes are not checked as UTF-8: 0x80 passes and nothing is replaced. The
    // two elements have four tags between them but count as two renames.
    QTest::newRow("no mark, tags renamed")
        << QByteArray("a\x80\r\n<BreakLevels>1</BreakLevels><BreakLevels>2</BreakLevels>") << true
        << "no mark" << 2LL << 2LL << 0LL << QList<qint64>{};
    QTest::newRow("no mark, tags kept") << QByteArray("<BreakLevels>1</BreakLevels>") << false
                                        << "no mark" << 1LL << 0LL << 0LL << QList<qint64>{};
    // Four replacements on two lines: the count takes each bad byte, the list takes a line once.
    QTest::newRow("each line once")
        << QByteArray("\xEF\xBB\xBF\xFF\xFF\xFF\n\xFF") << false << "UTF-8 with a mark" << 2LL
        << 0LL << 4LL << QList<qint64>{1, 2};
    // Twelve bad lines, of which the list keeps ten while the count goes on to 12. The last line
    // break starts no thirteenth line.
    QTest::newRow("only the first lines kept")
        << QByteArray("\xEF\xBB\xBF").append(QByteArray("\xFF\n").repeated(12)) << false
        << "UTF-8 with a mark" << 12LL << 0LL << 12LL
        << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void TestImportReport::settingsFiles()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, rename);
    QFETCH(QString, encoding);
    QFETCH(qint64, lines);
    QFETCH(qint64, renamed);
    QFETCH(qint64, replaced);
    QFETCH(QList<qint64>, replacedLines);

    // Whole, and a byte at a time: a sequence split between blocks counts the same.
    for (const qsizetype block : {source.size() + 1, qsizetype(1)}) {
        // The converted bytes are thrown away; this test looks only at the report.
        SettingsConverter converter(rename, [](QByteArrayView) {});
        // A block one byte longer than the source feeds it in a single call; the other size of 1
        // splits marks, CR LF pairs, tags and sequences at every point.
        for (qsizetype at = 0; at < source.size(); at += block)
            converter.feed(QByteArrayView(source).sliced(at, std::min(block, source.size() - at)));
        // Has to come before the report is read: that a sequence at the end is unfinished cannot
        // be known while more bytes might follow.
        converter.finish();
        const SettingsFileReport &report = converter.report();
        QVERIFY2(report.encoding.startsWith(encoding), qPrintable(report.encoding));
        QCOMPARE(report.lines, lines);
        QCOMPARE(report.breakLevelsRenamed, renamed);
        QCOMPARE(report.replaced, replaced);
        QCOMPARE(report.replacedLines, replacedLines);
    }
}

// A run over three kinds, the report as JSON parsed back: every fact is there with its value.
void TestImportReport::jsonReadsBackToTheSameFacts()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("v5");
    // Four rows for four outcomes: the first is written, the second repeats its key, RTLEdit is
    // left out by rule, and the last is written with its BLOB turned into text. Its key ends in a
    // line break, which JSON has to carry unchanged.
    DbFixtures::createDatabase(dir.filePath("v5/System.db"),
                               "CREATE TABLE Settings (Property, Value);"
                               "INSERT INTO Settings VALUES ('A', '1'), ('A', '2'), ('RTLEdit', "
                               "CAST(x'FF' AS TEXT)), (CAST(x'420A' AS TEXT), x'42');");
    // Twelve bytes in all: three for the mark, "<r>", one bad byte, "</r>" and the line break.
    writeFile(dir.filePath("v5/RingGames.xml"), "\xEF\xBB\xBF<r>\xFF</r>\n");
    ImportKindSet kinds;
    kinds.set(kindIndex(*kind("system"))).set(kindIndex(*kind("ring")));
    // No file is written for this kind, so the run has to report it as not found.
    kinds.set(kindIndex(*kind("buddy")));
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    ImportReport report;
    runImport({dir.filePath("v5"), dir.filePath("v6"), kinds}, messages, report);
    QCOMPARE(report.kinds.size(), size_t(3));

    QByteArray bytes;
    // The writer hands its output over in pieces; they are joined here before parsing.
    writeReportJson(report, [&bytes](QByteArrayView piece) { bytes += piece; });
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(bytes, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(json["run"].toString(), "import");
    QCOMPARE(json["v6Folder"].toString(), dir.filePath("v6"));
    QCOMPARE(json["ended"].toString(), "completed");
    const QJsonArray jsonKinds = json["kinds"].toArray();
    QCOMPARE(jsonKinds.size(), 3);
    for (qsizetype i = 0; i < jsonKinds.size(); ++i) {
        const KindReport &kind = report.kinds[size_t(i)];
        const QJsonObject object = jsonKinds[i].toObject();
        QCOMPARE(object["file"].toString(), kind.fileName);
        QCOMPARE(object["outcome"].toString(), outcomeText(kind.result.outcome, false));
        // The default of -1 tells a missing or non-numeric entry from a size of 0.
        QCOMPARE(object["sourceSize"].toInteger(-1), kind.result.sourceSize);
    }
    QCOMPARE(jsonKinds[2].toObject()["outcome"].toString(), "NOT found");

    const QJsonObject table = jsonKinds[0].toObject()["tables"].toArray()[0].toObject();
    QCOMPARE(table["name"].toString(), "Settings");
    QCOMPARE(table["sourceTable"].toString(), "Settings");
    QCOMPARE(table["rowidName"].toString(), "rowid");
    QCOMPARE(table["read"].toInteger(), 4);
    QCOMPARE(table["written"].toInteger(), 2);
    QCOMPARE(table["skipped"].toInteger(), 1);
    QCOMPARE(table["leftOut"].toInteger(), 1);
    QCOMPARE(table["discarded"].toInteger(), 0);
    // In the order read; the left-out row's value is never bound, so it is no change, but it is
    // shown as version 5 has it.
    const QJsonArray facts = table["facts"].toArray();
    // The facts come from two logs and are merged by row here: the skip of row 2 stands before row
    // 3, which was left out. Row 1 arrived unchanged and has none.
    QCOMPARE(facts.size(), 3);
    const auto key = [](const char *value) {
        return QJsonArray{QJsonObject{{"column", "Property"}, {"value", value}}};
    };
    const auto value = [](const char *column, const char *type, const QJsonValue &value) {
        return QJsonObject{{"column", column}, {"type", type}, {"value", value}};
    };
    // Whole objects are compared, so an extra field fails as well as a missing one; the order of
    // the fields does not matter.
    QCOMPARE(facts[0].toObject(),
             (QJsonObject{{"row", 2},
                          {"rowid", 2},
                          {"fact", "skipped"},
                          {"key", key("A")},
                          {"takenBy", 1},
                          {"takenByRowid", 1},
                          {"values", QJsonArray{value("Property", "text", "A"),
                                                value("Value", "text", "2")}}}));
    // A value that is no UTF-8 has its bytes beside it.
    QJsonObject illFormed = value("Value", "text", QString::fromUtf8("\uFFFD"));
    // JSON text cannot hold the byte FF, so the value shows U+FFFD and the stored byte stands
    // beside it in hexadecimal. The other values have no such field.
    illFormed["hex"] = "FF";
    QCOMPARE(
        facts[1].toObject(),
        (QJsonObject{{"row", 3},
                     {"rowid", 3},
                     {"fact", "leftOut"},
                     {"key", key("RTLEdit")},
                     {"values", QJsonArray{value("Property", "text", "RTLEdit"), illFormed}}}));
    // The row arrived, so the fact lists no values; it names the column and what was changed in
    // it.
    QCOMPARE(facts[2].toObject(), (QJsonObject{{"row", 4},
                                               {"rowid", 4},
                                               {"fact", "changed"},
                                               {"key", key("B\n")},
                                               {"column", "Value"},
                                               {"change", "BLOB read as text"}}));

    const QJsonObject file = jsonKinds[1].toObject();
    QCOMPARE(file["encoding"].toString(), "UTF-8 with a mark");
    QCOMPARE(file["bytesRead"].toInteger(), 12);
    // The bad byte becomes the three bytes of U+FFFD, so the size written is taken from the file
    // and not from the number read.
    QCOMPARE(file["bytesWritten"].toInteger(), QFileInfo(dir.filePath("v6/RingGames.xml")).size());
    QCOMPARE(file["lines"].toInteger(), 1);
    QCOMPARE(file["replaced"].toInteger(), 1);
    QCOMPARE(file["replacedLines"].toArray(), QJsonArray({1}));

    // The window gets the same report as the details of its summary.
    QCOMPARE(messages.details, reportText(report, 20));
}

// The window shows the first facts of each table and the counts; the file has them all, also when
// there are far more than memory keeps.
void TestImportReport::listsShortenedOnScreenOnly()
{
    ImportReport report;
    KindReport &kind = report.kinds.emplace_back();
    kind.fileName = "Language.db";
    kind.result.isDatabase = true;
    TableReport &table = kind.result.tables.emplace_back();
    table.name = "Language";
    // The first list names the key columns, the second the columns whose values may be logged. A
    // key passed to append must have as many parts as the first list.
    table.rowFacts.setColumns({"Property"}, {"Property", "Value"});
    const int count = 60000; // spills to the temporary file
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = QString("Name%1").arg(i).toUtf8();
        // The key is only a view of the name, which therefore has to live until append returns.
        const QByteArrayView key[] = {name};
        table.rowFacts.append({RowFact::Kind::LeftOut, i, 1000 + i}, key);
    }
    const QString full = reportText(report);
    const QString shortened = reportText(report, 20);
    // The whole text is checked by its number of entries and by the last one, rowid 61000 for row
    // 60000, which shows that the facts in the temporary file were read too.
    QCOMPARE(full.count("): left out by rule\n"), count);
    QVERIFY(full.contains(QString("\n        rowid %1 (Property=Name%2): left out by rule\n")
                              .arg(1000 + count)
                              .arg(count)));
    QVERIFY(!full.contains("more"));
    // The limit keeps the first 20 facts, rowids 1001 to 1020, and the rest become a number: 60000
    // - 20 = 59980.
    QCOMPARE(shortened.count("): left out by rule\n"), 20);
    QVERIFY(shortened.endsWith("\n        rowid 1020 (Property=Name20): left out by rule\n"
                               "        and 59980 more\n"));
}

// Facts with values, many and some larger than a block of the log, come back whole and in order
// once most of them are in the temporary file.
void TestImportReport::valuesComeBackFromTheTemporaryFile()
{
    FactLog log;
    // The three values passed below have to stand in the order of the second list, as they carry
    // no names of their own. The reader gives the names back with them.
    log.setColumns({"Player"}, {"Player", "Balance", "Avatar"});
    const int count = 40000;
    const QByteArray large(3 << 20, 'a'); // more than a block
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = "Player" + QByteArray::number(i);
        const QByteArray balance = QByteArray::number(i * 7);
        const QByteArrayView key[] = {name};
        const ValueBytes values[]
            = {{ValueType::Text, name},
               {i % 3 ? ValueType::Integer : ValueType::Null,
                i % 3 ? QByteArrayView(balance) : QByteArrayView()},
               {ValueType::Blob, i == 20000 ? QByteArrayView(large) : QByteArrayView("\0\xFF", 2)}};
        // Odd rows are skips with values, even rows are renames without, so facts of different
        // shapes alternate through the log. The numbers are made up from i, so a fact in the wrong
        // place is noticed at once.
        if (i % 2)
            log.append({RowFact::Kind::Skipped, i, i + 100, i - 1, i + 99}, key, {}, values);
        else
            log.append({RowFact::Kind::Renamed, i, i + 100}, key, u"Old");
    }
    QCOMPARE(log.count(), count);
    FactLog::Reader reader(log);
    // The same object is filled again for each fact, as callers do it.
    RowFact fact;
    for (int i = 1; i <= count; ++i) {
        QVERIFY(reader.next(fact));
        QCOMPARE(fact.row, i);
        QCOMPARE(fact.rowid, i + 100);
        QCOMPARE(fact.key.value(0).bytes, "Player" + QByteArray::number(i));
        if (i % 2 == 0) {
            QCOMPARE(fact.kind, RowFact::Kind::Renamed);
            QCOMPARE(fact.renamedFrom, "Old");
            // The fact read just before was a skip with three values. The reader must clear them,
            // or this rename would show values that belong to another row.
            QVERIFY(fact.values.isEmpty());
            continue;
        }
        QCOMPARE(fact.kind, RowFact::Kind::Skipped);
        QCOMPARE(fact.takenBy, i - 1);
        QCOMPARE(fact.takenByRowid, i + 99);
        QCOMPARE(fact.values.size(), 3);
        QCOMPARE(fact.values[0].column, "Player");
        QCOMPARE(fact.values[1].column, "Balance");
        QCOMPARE(fact.values[1].type, i % 3 ? ValueType::Integer : ValueType::Null);
        // Every third row has a NULL balance, which must come back as NULL without bytes and not
        // as an empty text.
        QCOMPARE(fact.values[1].bytes, i % 3 ? QByteArray::number(i * 7) : QByteArray());
        QCOMPARE(fact.values[2].type, ValueType::Blob);
        QCOMPARE(fact.values[2].bytes.size(), i == 20000 ? large.size() : 2);
    }
    // The end of the log is told by the return value; one fact too many would show here.
    QVERIFY(!reader.next(fact));
}

void TestImportReport::valuesStayOnOneLine_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    // Plain backslashes are not doubled, so a path can be read and copied from the report. Raw
    // strings are used so that the "\t" in this one is a backslash and a t.
    QTest::newRow("Windows path") << R"(Z:\tmp\v5\System.db)"
                                  << R"(Z:\tmp\v5\System.db)";
    QTest::newRow("network path") << R"(\\server\share\)"
                                  << R"(\\server\share\)";
    QTest::newRow("line breaks") << "a\r\nb"
                                 << R"(a\x0d\x0ab)";
    // The NUL is added as a character of its own, because a literal would end at it.
    QTest::newRow("tab, NUL, DEL") << QString("a\tb") + QChar(0) + "\x7f"
                                   << R"(a\x09b\x00\x7f)";
    // U+0085, U+2028 and U+2029 count as line ends for some programs, so they are escaped although
    // they are no ASCII control characters.
    QTest::newRow("C1 and separators")
        << QString::fromUtf8("a\u0085b\u2028c\u2029") << R"(a\x85b\u2028c\u2029)";
    // A backslash that would read as an escape is written as one.
    QTest::newRow("looks like an escape") << R"(C:\x41\u20ACx\xg)"
                                          << R"(C:\x5cx41\x5cu20ACx\xg)";
    // The counterpart to the escapes: letters beyond ASCII, and U+FEFF too, pass unchanged.
    QTest::newRow("other letters")
        << QString::fromUtf8("Grüße \uFEFF日本") << QString::fromUtf8("Grüße \uFEFF日本");
}

void TestImportReport::valuesStayOnOneLine()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(reportValue(value), shown);
}

void TestImportReport::valuesAsSql_data()
{
    // Held as an int, which Qt's test columns know, and turned back into a ValueType in the test.
    QTest::addColumn<int>("type"); // ValueType
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("literal");
    const int text = int(ValueType::Text);
    QTest::newRow("text") << text << QByteArray("Ann") << "'Ann'";
    // SQL has no backslash escapes: a quote inside a text is doubled.
    QTest::newRow("a quote") << text << QByteArray("it's") << "'it''s'";
    QTest::newRow("empty text") << text << QByteArray() << "''";
    // The quotes keep the storage class: put back by hand, '99999' becomes a text and not a
    // number.
    QTest::newRow("digits as text") << text << QByteArray("99999") << "'99999'";
    QTest::newRow("a line break, left to reportValue") << text << QByteArray("a\rb") << "'a\rb'";
    // Bytes that are no UTF-8 cannot stand between quotes in the report, so the text is written as
    // a BLOB that is cast to text. Run in SQLite, the expression gives the same two bytes.
    QTest::newRow("no UTF-8") << text << QByteArray("A\xFF") << "CAST(x'41FF' AS TEXT)";
    QTest::newRow("integer") << int(ValueType::Integer) << QByteArray("-42") << "-42";
    QTest::newRow("real") << int(ValueType::Real) << QByteArray("0.30000000000000004")
                          << "0.30000000000000004";
    // SQLite has no literal for infinity. A number beyond the range of a double is read as
    // infinity, so -9e999 gives back the stored value.
    QTest::newRow("infinity") << int(ValueType::Real) << QByteArray("-Inf") << "-9e999";
    QTest::newRow("BLOB") << int(ValueType::Blob) << QByteArray("\x00\xab", 2) << "x'00AB'";
    // An empty BLOB, an empty text and a NULL are three different values and need three literals.
    QTest::newRow("empty BLOB") << int(ValueType::Blob) << QByteArray() << "x''";
    QTest::newRow("NULL") << int(ValueType::Null) << QByteArray() << "NULL";
}

void TestImportReport::valuesAsSql()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, literal);
    QCOMPARE(sqlLiteral({"Column", ValueType(type), bytes}), literal);
}

// The values of a row that did not arrive, on the line under it: as SQL writes them, and on one
// line whatever they hold, as every value of the report.
void TestImportReport::valuesOnTheirLine_data()
{
    QTest::addColumn<QByteArray>("text"); // the Value column's, as stored
    QTest::addColumn<QString>("shown");   // after "Value="
    QTest::newRow("plain") << QByteArray("99999") << "'99999'";
    // The stored text has one quote, an a and two quotes. Doubled and put between quotes, that
    // makes three, an a and five.
    QTest::newRow("quotes") << QByteArray("'a''") << "'''a'''''";
    // Two steps in order: the value is first made an SQL literal, then what would break the line
    // is escaped.
    QTest::newRow("line breaks") << QByteArray("a\r\nb") << R"('a\x0d\x0ab')";
    QTest::newRow("tab, NUL, DEL") << QByteArray("a\tb\0\x7f", 5) << R"('a\x09b\x00\x7f')";
    // The literals are split so that a letter such as b is not taken into the hexadecimal escape
    // before it. The pairs and triples of bytes are U+0085, U+2028 and U+2029 in UTF-8.
    QTest::newRow("C1 and separators") << QByteArray("a\xC2\x85"
                                                     "b\xE2\x80\xA8"
                                                     "c\xE2\x80\xA9")
                                       << R"('a\x85b\u2028c\u2029')";
    // The backslash at the end stays single before the closing quote, since it escapes nothing in
    // SQL.
    QTest::newRow("looks like an escape")
        << QByteArray(R"(C:\x41\u20ACx\xg\)") << R"('C:\x5cx41\x5cu20ACx\xg\')";
    QTest::newRow("other letters") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                 "e \xEF\xBB\xBF\xE6\x97\xA5")
                                   << QString::fromUtf8("'Gr\u00FC\u00DFe \uFEFF\u65E5'");
    // One bad byte puts the whole text in hexadecimal. The line break is then 0D inside it, and
    // there is nothing left to escape.
    QTest::newRow("no UTF-8") << QByteArray("a\r\xFF") << "CAST(x'610DFF' AS TEXT)";
}

void TestImportReport::valuesOnTheirLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    // No import runs: one skipped row is entered by hand, so that the text depends on nothing but
    // the value under test.
    ImportReport report;
    KindReport &kind = report.kinds.emplace_back();
    kind.fileName = "System.db";
    kind.result.isDatabase = true;
    TableReport &table = kind.result.tables.emplace_back();
    table.name = table.sourceTable = "Settings";
    table.skippedRows.setColumns({"Property"}, {"Property", "Value"});
    const QByteArrayView key[] = {"Port"};
    const ValueBytes values[] = {{ValueType::Text, "Port"}, {ValueType::Text, text}};
    table.skippedRows.append({RowFact::Kind::Skipped, 2, 2, 1, 1}, key, {}, values);
    const QStringList lines = reportText(report).split('\n');
    // The report ends in a line break, so the last item of the split is empty and the one before
    // it is the last line, the values of the skipped row.
    QCOMPARE(lines.value(lines.size() - 2), "            values: Property='Port', Value=" + shown);
}

// The head names the run: when, which program, which computer and account, and both folders in
// full, beside what was typed where that differs. It is there however early the run ended.
void TestImportReport::reportHead_data()
{
    QTest::addColumn<QString>("typed"); // the version 5 folder; $T: the working folder
    QTest::addColumn<QString>("note");  // after the folder in full
    QTest::newRow("relative") << "v5"
                              << " (typed: v5)";
    // The delimiter at the end is dropped before the typed text is shown, so "./v5/" is quoted as
    // "./v5".
    QTest::newRow("a dot and a delimiter") << "./v5/"
                                           << " (typed: ./v5)";
    // The path is resolved by its text: no folder "a" is created, and still the folder in full is
    // the working folder's v5.
    QTest::newRow("through a parent") << "a/../v5"
                                      << " (typed: a/../v5)";
    // Once blanks and the last delimiter are taken off, the text equals the full path, so there is
    // nothing to add. The "$T" is replaced in the test, where the folder is known.
    QTest::newRow("in full, blanks around") << " $T/v5/ "
                                            << "";
}

void TestImportReport::reportHead()
{
    QFETCH(QString, typed);
    QFETCH(QString, note);
    QTemporaryDir dir;
    // Relative folders are resolved against the current directory, which belongs to the whole
    // process. It is set back before the first comparison of the results, as a failing check
    // returns at once and would leave it changed for the tests after this.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Asked again instead of taken from the temporary folder, because the system may name the same
    // directory differently, for example where a symbolic link leads to it.
    const QString working = QDir::currentPath();
    typed.replace("$T", working);
    ScriptedMessages messages;
    ImportReport report;
    // The report gives whole seconds, so its time can lie up to a second before the real one. A
    // second of room on both sides allows for that.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    runImport({typed, working + "/v6", ImportKindSet()}, messages, report); // no version 5 folder
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(report.ended, RunEnd::FolderCheck);

    const QString v5 = QDir::toNativeSeparators(working + "/v5");
    const QString v6 = QDir::toNativeSeparators(working + "/v6");
    QStringList lines = reportText(report).split('\n');
    // Eight lines and the empty item after the last line break. Checked first, because the lines
    // are then taken by index.
    QCOMPARE(lines.size(), 9);
    // The labels are padded to 23 characters, so the value starts there. The account name differs
    // between computers, so it only has to be there.
    QVERIFY2(!lines[4].mid(23).isEmpty(), qPrintable(lines[4]));
    const QDateTime started
        = QDateTime::fromString(lines[2].mid(23), "yyyy-MM-dd HH:mm:ss t").toLocalTime();
    QVERIFY2(started >= start && started <= end, qPrintable(lines[2]));
    // "+01:00": the offset from UTC, so that the time reads the same anywhere.
    QVERIFY2(QRegularExpression(R"( [+-]\d\d:\d\d$)").match(lines[2]).hasMatch(),
             qPrintable(lines[2]));
    // Time and account have been checked on their own and are replaced, so that the rest can be
    // compared as fixed text.
    lines[2] = "started: ...";
    lines[4] = "user: ...";
    QCOMPARE(lines,
             QStringList({"program:               Tablewright 6 Import Utility 6.02",
                          "run:                   import", "started: ...",
                          "computer:              " + QSysInfo::machineHostName(), "user: ...",
                          "version 5 data folder: " + v5 + note, "version 6 data folder: " + v6,
                          "run ended:             before importing: a folder check failed or "
                          "was declined",
                          ""}));

    QByteArray bytes;
    writeReportJson(report, [&bytes](QByteArrayView piece) { bytes += piece; });
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(json["program"].toString(), "Tablewright 6 Import Utility 6.02");
    const QDateTime jsonStarted = QDateTime::fromString(json["started"].toString(), Qt::ISODate);
    QVERIFY2(jsonStarted >= start && jsonStarted <= end, qPrintable(json["started"].toString()));
    QCOMPARE(json["computer"].toString(), QSysInfo::machineHostName());
    QCOMPARE(json["user"].toString(), report.head.user);
    // The JSON keeps what was typed, trimmed, apart from the folder in full, where the text report
    // puts both on one line.
    QCOMPARE(json["v5Folder"].toString(), dropTrailingDelimiter(trimFolderText(typed)));
    QCOMPARE(json["v5FolderAbsolute"].toString(), v5);
    QCOMPARE(json["v6FolderAbsolute"].toString(), v6);
}

// A question is written as it was put, a line of it to a line of the report, its answer under it;
// the JSON keeps its exact text.
void TestImportReport::questionsKeepTheirLines_data()
{
    QTest::addColumn<bool>("dryRun");
    // Decides who asks: with the folder missing it is the run, about creating it; with the folder
    // and its System.db there, it is the kind, about overwriting the file.
    QTest::addColumn<bool>("v6Exists"); // with a System.db: the kind asks, else the run
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("question");
    // The later lines are indented to stand under the first word after the label: seven characters
    // for "asked: ", eleven for "would ask: " in a dry run. An empty line of the question stays
    // empty, without trailing blanks.
    const QStringList create{"asked: Version 6 data folder does not exist:", "       $V6", "",
                             "       Would you like to create it now?", "       answered: Yes"};
    // The question breaks its lines with a single CR. The JSON must keep these, while the text
    // report turns them into its own lines.
    const QString createText
        = "Version 6 data folder does not exist:\r$V6\r\rWould you like to create it now?";
    QTest::newRow("the run's") << false << false << create << createText;
    QTest::newRow("the run's, in a dry run")
        << true << false
        << QStringList{"would ask: Version 6 data folder does not exist:", "           $V6", "",
                       "           Would you like to create it now?", "           answered: Yes"}
        << createText;
    QTest::newRow("a kind's")
        << false << true
        << QStringList{"    asked: WARNING: System.db database file already exists in "
                       "destination folder. Do you want to overwrite it?",
                       "           answered: No"}
        << "WARNING: System.db database file already exists in destination folder. Do you want "
           "to overwrite it?";
}

void TestImportReport::questionsKeepTheirLines()
{
    QFETCH(bool, dryRun);
    QFETCH(bool, v6Exists);
    QFETCH(QStringList, lines);
    QFETCH(QString, question);
    QTemporaryDir dir;
    const QString v6 = dir.filePath("v6");
    QDir(dir.path()).mkpath("v5");
    DbFixtures::createDatabase(dir.filePath("v5/System.db"),
                               "CREATE TABLE Settings (Property, Value);");
    if (v6Exists) {
        QDir(dir.path()).mkpath("v6");
        writeFile(v6 + "/System.db", "old");
    }
    ImportKindSet system;
    system.set(kindIndex(*kind("system")));
    ImportRequest request{dir.filePath("v5"), v6, system};
    request.dryRun = dryRun;
    ScriptedMessages messages;
    // A single answer is enough for either case, as only one question is asked.
    messages.answers = {v6Exists ? MessageResult::No : MessageResult::Yes};
    ImportReport report;
    runImport(request, messages, report);
    lines.replaceInStrings("$V6", v6);
    const QString text = reportText(report);
    // The line breaks on both sides make sure that whole lines are matched and not the end or
    // start of longer ones.
    QVERIFY2(text.contains("\n" + lines.join('\n') + '\n'), qPrintable(text));

    QByteArray bytes;
    writeReportJson(report, [&bytes](QByteArrayView piece) { bytes += piece; });
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    // A question is stored with the one who asked it: under its kind, or at the top level for the
    // run.
    const QJsonArray questions = v6Exists
                                     ? json["kinds"].toArray()[0].toObject()["questions"].toArray()
                                     : json["questions"].toArray();
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].toObject()["question"].toString(), question.replace("$V6", v6));
}

// The operator who thinks over a question for a while does not make the kind look slow.
void TestImportReport::kindTimeLeavesOutTheWait()
{
    class SlowOperator : public ScriptedMessages
    {
    public:
        MessageResult askWarning(const QString &text) override
        {
            // Stands for the operator's pause. The scripted answer follows only after it, so the
            // wait lies inside the call that the import makes.
            QThread::msleep(1200);
            return ScriptedMessages::askWarning(text);
        }
    };
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("v5");
    QDir(dir.path()).mkpath("v6");
    DbFixtures::createDatabase(dir.filePath("v5/System.db"),
                               "CREATE TABLE Settings (Property, Value);");
    // A file of this name in the version 6 folder is what makes the kind ask at all.
    writeFile(dir.filePath("v6/System.db"), "old");
    ImportKindSet system;
    system.set(kindIndex(*kind("system")));
    SlowOperator messages;
    messages.answers = {MessageResult::Yes};
    ImportReport report;
    runImport({dir.filePath("v5"), dir.filePath("v6"), system}, messages, report);
    const KindReport &entry = report.kinds.at(0);
    QCOMPARE(entry.result.outcome, KindOutcome::Imported);
    // The wait is kept in a field of its own, and the kind's time below has to stay under it:
    // copying an empty table takes far less than 1200 ms, so a larger number means that the wait
    // was counted in.
    QVERIFY2(entry.waitedMilliseconds >= 1200,
             qPrintable(QString::number(entry.waitedMilliseconds)));
    QVERIFY2(entry.milliseconds < 1200, qPrintable(QString::number(entry.milliseconds)));
    const QRegularExpression heading(
        R"(\nSystem\.db: imported \(\d+ ms, besides \d+\.\d s waiting for the operator's answer\)\n)");
    QVERIFY2(heading.match(reportText(report)).hasMatch(), qPrintable(reportText(report)));
}

// Where the report view opens: the first thing the operator should look at.
struct StartCase
{
    QList<KindOutcome> outcomes; // a kind each, System.db, Language.db, ...
    // Has to be as long as the list of outcomes, since both are read with the same index.
    QStringList losses;          // per kind: "", "changed", "skipped", "left out and skipped"
    RunEnd ended;
    // How many facts of a table are shown; 0 shows them all.
    int limit;
    QString line;    // the line the view starts at
    QString heading; // the heading of its kind
};
// Makes the struct usable as a test column, as with KeyCase.
Q_DECLARE_METATYPE(StartCase)

void TestImportReport::startLine_data()
{
    // The cases fix an order of importance: a kind that failed or was not found, then changed
    // values or skipped rows, then nothing to see. What the operator chose, or a rule left out, is
    // no reason to stop there.
    QTest::addColumn<StartCase>("start");
    const KindOutcome imported = KindOutcome::Imported;
    // With nothing lost, the view opens at the top part of the report, and line and heading are
    // the same.
    QTest::newRow("nothing to look at") << StartCase{{imported, imported},
                                                     {"", ""},
                                                     RunEnd::Completed,
                                                     0,
                                                     "run:                   import",
                                                     "run:                   import"};
    // A changed value counts as a loss like a skipped row, so the first kind in the report is
    // chosen although the second lost a whole row.
    QTest::newRow("values changed in the first kind, rows skipped in the next") << StartCase{
        {imported, imported},         {"changed", "skipped"},      RunEnd::Completed, 0,
        "System.db: imported (5 ms)", "System.db: imported (5 ms)"};
    // The row left out by rule is passed over, and the view starts at the skip further down in the
    // same list, with its heading in Language.db.
    QTest::newRow("a row skipped after one left out")
        << StartCase{{imported, imported},
                     {"", "left out and skipped"},
                     RunEnd::Completed,
                     0,
                     "        rowid 9 (Property=Port): skipped, its key taken by rowid 3",
                     "Language.db: imported (5 ms)"};
    // With one fact shown, the list ends at the row left out. The skip has no line to point to, so
    // the view falls back to the heading of the kind.
    QTest::newRow("the row skipped not in the list shown")
        << StartCase{{imported}, {"left out and skipped"},     RunEnd::Completed,
                     1,          "System.db: imported (5 ms)", "System.db: imported (5 ms)"};
    // The declined kind comes first but was the operator's own choice. The error of the next kind
    // is chosen, at the line with its text and not at the heading.
    QTest::newRow("declined, then an error")
        << StartCase{{KindOutcome::Declined, KindOutcome::Failed, KindOutcome::NotRunAfterError},
                     {"", "", ""},
                     RunEnd::Failed,
                     0,
                     "    error: Stream write error",
                     "Language.db: NOT imported (error): an error ended the run (5 ms)"};
    // A stopped kind was ended by the operator and is passed over; a source that was not found is
    // something to look at.
    QTest::newRow("not found") << StartCase{{KindOutcome::Stopped, KindOutcome::NotFound},
                                            {"", ""},
                                            RunEnd::Completed,
                                            0,
                                            "Language.db: NOT found",
                                            "Language.db: NOT found"};
    // With no kind to point to, the line in the head that tells how the run ended has to serve as
    // both.
    QTest::newRow("an error before any kind")
        << StartCase{{},
                     {},
                     RunEnd::Failed,
                     0,
                     "run ended:             an error ended the run: Stream write error",
                     "run ended:             an error ended the run: Stream write error"};
}

void TestImportReport::startLine()
{
    QFETCH(StartCase, start);
    ImportReport report;
    report.ended = start.ended;
    report.error = "Stream write error";
    // Three names, so a case can have at most three kinds.
    const char *const files[] = {"System.db", "Language.db", "Accounts.db"};
    for (qsizetype i = 0; i < start.outcomes.size(); ++i) {
        KindReport &kind = report.kinds.emplace_back();
        kind.fileName = files[i];
        kind.milliseconds = 5;
        // Set for imported kinds too: the choice of the line has to follow the outcome, not the
        // presence of an error text.
        kind.error = report.error;
        kind.result.outcome = start.outcomes[i];
        kind.result.isDatabase = true;
        TableReport &table = kind.result.tables.emplace_back();
        table.name = table.sourceTable = "Settings";
        table.rowFacts.setColumns({"Property"}, {"Property", "Value"});
        table.skippedRows.setColumns({"Property"}, {"Property", "Value"});
        const QByteArrayView key[] = {"Port"};
        const ValueBytes values[] = {{ValueType::Text, "Port"}, {ValueType::Text, "1"}};
        if (start.losses[i] == "changed") {
            table.rowFacts.append({RowFact::Kind::Changed, 1, 1}, key);
            table.changedValues = 1;
        }
        // Row 2 with rowid 4 comes before the skipped row 4 with rowid 9, so with a limit of 1 it
        // is the one that stays in the list.
        if (start.losses[i].startsWith("left out"))
            table.rowFacts.append({RowFact::Kind::LeftOut, 2, 4}, key, {}, values);
        // The end of the text is tested, because "left out and skipped" has to pass here as well
        // as "skipped".
        if (start.losses[i].endsWith("skipped")) {
            table.skippedRows.append({RowFact::Kind::Skipped, 4, 9, 2, 3}, key, {}, values);
            table.skipped = 1;
        }
    }
    // Text and start must be made with the same limit: the start is a line number, which a shorter
    // or longer list would shift.
    const QStringList lines = reportText(report, start.limit).split('\n');
    const ReportStart at = reportStart(report, start.limit);
    // Checked before the lines are indexed, so that a wrong number fails the test instead of
    // ending the program.
    QVERIFY2(at.line >= 0 && at.line < lines.size(), qPrintable(QString::number(at.line)));
    QVERIFY2(at.heading >= 0 && at.heading <= at.line, qPrintable(QString::number(at.heading)));
    // The line's text is compared and not its number, so a new line in the head does not break the
    // cases.
    QCOMPARE(lines[at.line], start.line);
    QCOMPARE(lines[at.heading], start.heading);
}

void TestImportReport::dryRunChangesNothing_data()
{
    QTest::addColumn<bool>("v6Exists");
    QTest::newRow("version 6 folder absent") << false;
    QTest::newRow("version 6 folder with files") << true;
}

void TestImportReport::dryRunChangesNothing()
{
    QFETCH(bool, v6Exists);
    QTemporaryDir dir;
    const QString v5 = dir.filePath("v5");
    const QString v6 = dir.filePath("v6");
    QVERIFY(makeSampleFolder(v5));
    if (v6Exists) {
        QDir().mkpath(v6);
        writeFile(v6 + "/System.db", "old");
        writeFile(v6 + "/Blacklist.xml", "old");
    }
    // Taken for both folders, with names and contents to compare afterwards; the version 6 folder
    // may not exist at this point.
    const auto v5Before = snapshot(v5);
    const auto v6Before = snapshot(v6);

    ImportKindSet all;
    all.set();
    ImportRequest request{v5, v6, all};
    request.dryRun = true;
    ScriptedMessages messages;
    // The second answer is used only where two files would be replaced. With the folder absent
    // there is one question, about creating it.
    messages.answers = {MessageResult::Yes, MessageResult::Yes}; // as a real run would be answered
    ImportReport report;
    runImport(request, messages, report);
    QCOMPARE(kindsNotImported(report), 0);
    // The answer was to create the folder, and still it must not be there after a dry run.
    QCOMPARE(QDir(v6).exists(), v6Exists);
    QCOMPARE(snapshot(v6), v6Before);
    QCOMPARE(snapshot(v5), v5Before);
    // The real run's questions (to create the folder, or to replace the two files), then the
    // summary.
    QCOMPARE(messages.boxes.size(), v6Exists ? 3 : 2);
    // The scripted messages record the sort of box before its text, which tells the warning about
    // a file from the question about the folder.
    QVERIFY(messages.boxes[0].startsWith(v6Exists ? "Warning: WARNING: System.db" : "Confirm: "));
    QVERIFY(messages.boxes.last().startsWith("Information: System settings would be imported\r\n"
                                             "Language settings would be imported\r\n"));
    QVERIFY(report.dryRun);
    QCOMPARE(report.kinds.size(), size_t(8));
    QCOMPARE(report.kinds[0].result.outcome, KindOutcome::Imported);
    QVERIFY(reportText(report).contains("\nSystem.db: would be imported ("));
    // The dry run still looks at the target, as the report has to tell whether a file would be
    // replaced.
    QCOMPARE(report.kinds[0].targetExisted, v6Exists);
    // The rows are read and counted as in a real run, although no version 6 file is left behind.
    QCOMPARE(report.kinds[0].result.tables[0].written, 4);

    // The sample folder has every kind, so the wording for kinds that would not arrive is checked
    // with a report made by hand.
    ImportReport missing;
    missing.dryRun = true;
    missing.ended = RunEnd::Completed;
    // Two reasons, two wordings: a missing source is "NOT be found/imported", a declined kind "NOT
    // be imported".
    for (const auto &[name, outcome] :
         {std::pair{"ring", KindOutcome::NotFound}, std::pair{"accounts", KindOutcome::Declined}}) {
        KindReport &entry = missing.kinds.emplace_back();
        entry.words = kind(name)->words;
        entry.result.outcome = outcome;
    }
    QCOMPARE(runSummary(missing, "see details"),
             "Ring game settings would NOT be found/imported\r\n"
             "Accounts would NOT be imported\r\n");
}

// The main function creates a QCoreApplication without a GUI, which is enough for these tests. The
// moc output is included below because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestImportReport)
#include "TestImportReport.moc"
