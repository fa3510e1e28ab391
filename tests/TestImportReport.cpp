#include "CliRunner.h"
#include "ImporterFixture.h"
#include "TestFiles.h"
#include "importers/Accounts.h"
#include "importers/ImportReport.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SettingsConverter.h"
#include "importers/SettingsFileImporter.h"
#include "importers/SystemSettings.h"
#include "importrun/ImportRun.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// The report of a run: every row read is accounted for, the rows that did not arrive as they were
// are named with their keys, and the settings files tell what was found in them.
using TestFiles::writeFile;

class TestImportReport : public QObject
{
    Q_OBJECT

private slots:
    void databaseTables_data();
    void databaseTables();
    void repeatedKeysAmongManyRows_data();
    void repeatedKeysAmongManyRows();
    void settingsFiles_data();
    void settingsFiles();
    void jsonReadsBackToTheSameFacts();
    void listsShortenedOnScreenOnly();
    void dryRunChangesNothing_data();
    void dryRunChangesNothing();
};

Q_DECLARE_METATYPE(Importer)

using DbFixtures::version5Players;

void TestImportReport::databaseTables_data()
{
    QTest::addColumn<Importer>("importer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected"); // lines of the text report, after "File: "

    // Version 5 tables without a key constraint, so that a key can come twice.
    QTest::newRow("system") << &ImportSystemSettings << "System.db"
                            << "CREATE TABLE Settings (Property TEXT, Value TEXT);"
                               "INSERT INTO Settings VALUES ('Port', '1'), ('AdminPort', '2'),"
                               " ('Port', '3'), ('Name', CAST(x'41FF42' AS TEXT)),"
                               " ('Logo', x'4142'), ('MainWidth', '9');"
                            << QStringList{
                                   "table Settings: read: 6",
                                   "table Settings: written: 3",
                                   "table Settings: skipped: 1",
                                   "table Settings: left out by rule: 2",
                                   "table Settings: skipped row: row 3 (Property=Port): key "
                                   "already taken by row 1",
                                   "table Settings: left out: AdminPort",
                                   "table Settings: left out: MainWidth",
                                   "table Settings: changed value: Property=Name: column Value: "
                                   "ill-formed text replaced by U+FFFD",
                                   "table Settings: changed value: Property=Logo: column Value: "
                                   "BLOB read as text",
                               };
    // A rename that lands on a name already written is skipped, and names the row that has it.
    QTest::newRow("language")
        << &ImportLanguageSettings << "Language.db"
        << "CREATE TABLE Language (Property TEXT, Value TEXT);"
           "INSERT INTO Language VALUES ('ChipsNone', 'x'), ('FilterSitnGo', 'a'),"
           " ('FilerSitnGo', 'b'), ('HHEndSteet6', 'c'), (CAST(x'48FF' AS TEXT), 'd');"
        << QStringList{
               "table Language: read: 5",
               "table Language: written: 3",
               "table Language: skipped: 1",
               "table Language: left out by rule: 1",
               "table Language: skipped row: row 3 (Property=FilterSitnGo): key already taken "
               "by row 2",
               "table Language: left out: ChipsNone",
               "table Language: renamed: FilerSitnGo -> FilterSitnGo",
               "table Language: renamed: HHEndSteet6 -> HHEndStreet6",
               QString::fromUtf8("table Language: changed value: Property=H\uFFFD: column "
                                 "Property: ill-formed text replaced by U+FFFD"),
           };
    QTest::newRow("notes") << &ImportPlayerNotes << "PlayerNotes.db"
                           << "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                              "INSERT INTO Notes VALUES ('ann', 'bob', '1', '', 'x'),"
                              " ('ann', 'cy', '2', '', x'00'), ('ann', 'bob', '3', '', 'y');"
                           << QStringList{
                                  "table Notes: read: 3",
                                  "table Notes: written: 2",
                                  "table Notes: skipped: 1",
                                  "table Notes: left out by rule: 0",
                                  "table Notes: skipped row: row 3 (Author=ann, Subject=bob): key "
                                  "already taken by row 1",
                                  "table Notes: changed value: Author=ann, Subject=cy: column "
                                  "Note: BLOB read as text",
                              };
    QTest::newRow("accounts") << &ImportAccounts << "Accounts.db"
                              << QString("CREATE TABLE House (Name, Value);"
                                         "INSERT INTO House VALUES ('Rake', '1'), ('Rake', '2');")
                                     + version5Players
                                     + "INSERT INTO Players (Player) VALUES ('Ann'), ('ann'),"
                                       " ('Bo'), ('Ann');"
                              << QStringList{
                                     "table House: read: 2",
                                     "table House: written: 1",
                                     "table House: skipped row: row 2 (Name=Rake): key already "
                                     "taken by row 1",
                                     "table Players: read: 4",
                                     "table Players: written: 3",
                                     "table Players: skipped: 1",
                                     "table Players: skipped row: row 4 (Player=Ann): key already "
                                     "taken by row 1",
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
    QCOMPARE(f.report.sourcePath, f.source());
    QCOMPARE(f.report.sourceSize, QFileInfo(f.source()).size());
    QVERIFY(!f.report.privateCopy);
    for (const TableReport &table : f.report.tables)
        QCOMPARE(table.read, table.written + table.skipped + table.leftOut);

    ImportReport report;
    report.kinds.push_back(f.report);
    const QStringList lines = reportText(report).split(u'\n');
    for (const QString &line : expected)
        QVERIFY2(lines.contains(fileName + ": " + line), qPrintable(line));
}

// Rows are written in groups: a key repeated inside a group, across groups and batches, at a
// group's edge, among rows left out by rule, must come out as if every row were inserted on its
// own: the first read wins, later ones are skipped with the row that took their key.
void TestImportReport::repeatedKeysAmongManyRows_data()
{
    QTest::addColumn<bool>("language"); // Language.db, with left-out and renamed rows; else notes
    QTest::newRow("notes") << false;
    QTest::newRow("language, with rules") << true;
}

void TestImportReport::repeatedKeysAmongManyRows()
{
    QFETCH(bool, language);
    // The key of each row, from 1: mostly new, some repeating a recent or a distant one, and for
    // Language.db some dropped by rule or renamed onto a name read before.
    const auto keyOf = [language](int place) {
        if (language && place % 13 == 0)
            return QString("ChipsNone");
        if (language && place % 101 == 0)
            return QString("FilerSitnGo");
        if (place % 10 == 0)
            return QString::number(place - 1); // inside a group
        if (place % 64 == 1 && place > 1)
            return QString::number(place - 2); // at a group's edge
        if (place % 37 == 0 && place > 600)
            return QString::number(place - 517); // across batches
        return place == 1 && language ? QString("FilterSitnGo") : QString::number(place);
    };
    QStringList values;
    QHash<QString, int> firstPlace;
    QStringList expectedRows;
    QStringList expectedSkips;
    for (int place = 1; place <= 2000; ++place) {
        const QString key = keyOf(place);
        values << (language ? QString("('%1', '%2')").arg(key).arg(place)
                            : QString("('a', '%1', 1, 'Yes', '%2')").arg(key).arg(place));
        if (key == "ChipsNone")
            continue;
        const QString stored = key == "FilerSitnGo" ? "FilterSitnGo" : key;
        if (firstPlace.contains(stored)) {
            expectedSkips << QString("%1 by %2").arg(place).arg(firstPlace[stored]);
        } else {
            firstPlace[stored] = place;
            expectedRows << stored + '|' + QString::number(place);
        }
    }

    ImporterFixture f(language ? &ImportLanguageSettings : &ImportPlayerNotes,
                      language ? "Language.db" : "PlayerNotes.db");
    f.createSource(QString(language ? "CREATE TABLE Language (Property, Value);"
                                      "INSERT INTO Language VALUES "
                                    : "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
                                      "INSERT INTO Notes VALUES ")
                   + values.join(',') + ';');
    QVERIFY(f.import());
    QCOMPARE(f.destRows(language ? "SELECT Property, Lang1 FROM Language ORDER BY rowid"
                                 : "SELECT Subject, Note FROM Notes ORDER BY rowid"),
             expectedRows);
    const TableReport &table = f.report.tables.front();
    QStringList skips;
    for (const SkippedRow &row : table.skippedRows)
        skips << QString("%1 by %2").arg(row.row).arg(row.takenBy);
    QCOMPARE(skips, expectedSkips);
    QCOMPARE(table.written, qint64(expectedRows.size()));
    QCOMPARE(table.read, table.written + table.skipped + table.leftOut);
}

void TestImportReport::settingsFiles_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("encoding"); // the start of it
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("renamed");
    QTest::addColumn<qint64>("replaced");
    QTest::addColumn<QList<qint64>>("replacedLines");

    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "a\r\nb\xFF\nc")
                                << false << "UTF-8 with a mark" << 3LL << 0LL << 1LL
                                << QList<qint64>{2};
    // U+FFFD written in the file is a character like any other.
    QTest::newRow("utf-8 own U+FFFD")
        << QByteArray("\xEF\xBB\xBF\xEF\xBF\xBD") << false << "UTF-8 with a mark" << 1LL << 0LL
        << 0LL << QList<qint64>{};
    QTest::newRow("utf-8 unfinished at the end")
        << QByteArray("\xEF\xBB\xBFx\r\xE2\x82") << false << "UTF-8 with a mark" << 2LL << 0LL
        << 1LL << QList<qint64>{2};
    QTest::newRow("utf-16 le lone high surrogate")
        << QByteArray("\xFF\xFE"
                      "a\0\n\0\x00\xD8"
                      "b\0",
                      10)
        << false << "UTF-16 LE" << 2LL << 0LL << 1LL << QList<qint64>{2};
    QTest::newRow("utf-16 be lone low surrogate")
        << QByteArray("\xFE\xFF\0a\xDC\0", 6) << false << "UTF-16 BE" << 1LL << 0LL << 1LL
        << QList<qint64>{1};
    QTest::newRow("no mark, tags renamed")
        << QByteArray("a\x80\r\n<BreakLevels>1</BreakLevels><BreakLevels>2</BreakLevels>") << true
        << "no mark" << 2LL << 2LL << 0LL << QList<qint64>{};
    QTest::newRow("no mark, tags kept") << QByteArray("<BreakLevels>1</BreakLevels>") << false
                                        << "no mark" << 1LL << 0LL << 0LL << QList<qint64>{};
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
        SettingsConverter converter(rename, [](QByteArrayView) {});
        for (qsizetype at = 0; at < source.size(); at += block)
            converter.feed(QByteArrayView(source).sliced(at, std::min(block, source.size() - at)));
        converter.finish();
        const SettingsFileReport &report = converter.report();
        QVERIFY2(report.encoding.startsWith(encoding), qPrintable(report.encoding));
        QCOMPARE(report.lines, lines);
        QCOMPARE(report.breakLevelsRenamed, renamed);
        QCOMPARE(report.replaced, replaced);
        QCOMPARE(report.replacedLines, replacedLines);
    }
}

// A run over two kinds, the report as JSON parsed back: every fact is there with its value.
void TestImportReport::jsonReadsBackToTheSameFacts()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("v5");
    DbFixtures::createDatabase(dir.filePath("v5/System.db"),
                               "CREATE TABLE Settings (Property, Value);"
                               "INSERT INTO Settings VALUES ('A', '1'), ('A', '2'), ('RTLEdit', "
                               "CAST(x'FF' AS TEXT)), ('B', x'42');");
    writeFile(dir.filePath("v5/RingGames.xml"), "\xEF\xBB\xBF<r>\xFF</r>\n");
    ImportKindSet kinds;
    kinds.set(size_t(ImportKind::System)).set(size_t(ImportKind::RingGames));
    kinds.set(size_t(ImportKind::BuddyLists));
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    ImportReport report;
    runImport({dir.filePath("v5"), dir.filePath("v6"), kinds}, messages, &report);
    QCOMPARE(report.kinds.size(), size_t(3));

    const QJsonObject json
        = QJsonDocument::fromJson(QJsonDocument(reportJson(report)).toJson()).object();
    QCOMPARE(json["run"].toString(), "import");
    QCOMPARE(json["v6Folder"].toString(), dir.filePath("v6"));
    QCOMPARE(json["ended"].toString(), "completed");
    const QJsonArray jsonKinds = json["kinds"].toArray();
    QCOMPARE(jsonKinds.size(), 3);
    for (qsizetype i = 0; i < jsonKinds.size(); ++i) {
        const KindReport &kind = report.kinds[size_t(i)];
        const QJsonObject object = jsonKinds[i].toObject();
        QCOMPARE(object["file"].toString(), kind.fileName);
        QCOMPARE(object["outcome"].toString(), kind.outcome);
        QCOMPARE(object["sourceSize"].toInteger(-1), kind.sourceSize);
    }
    QCOMPARE(jsonKinds[2].toObject()["outcome"].toString(), "NOT found");

    const QJsonObject table = jsonKinds[0].toObject()["tables"].toArray()[0].toObject();
    QCOMPARE(table["name"].toString(), "Settings");
    QCOMPARE(table["read"].toInteger(), 4);
    QCOMPARE(table["written"].toInteger(), 2);
    QCOMPARE(table["skipped"].toInteger(), 1);
    QCOMPARE(table["leftOut"].toInteger(), 1);
    const QJsonObject skipped = table["skippedRows"].toArray()[0].toObject();
    QCOMPARE(skipped["row"].toInteger(), 2);
    QCOMPARE(skipped["takenBy"].toInteger(), 1);
    QCOMPARE(skipped["key"].toArray(), QJsonArray({"Property=A"}));
    QCOMPARE(table["leftOutNames"].toArray(), QJsonArray({"RTLEdit"}));
    // The left-out row's value is never bound: only the written row's BLOB is a change.
    const QJsonArray changed = table["changedValues"].toArray();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].toObject()["key"].toArray(), QJsonArray({"Property=B"}));
    QCOMPARE(changed[0].toObject()["column"].toString(), "Value");
    QCOMPARE(changed[0].toObject()["change"].toString(), "BLOB read as text");

    const QJsonObject file = jsonKinds[1].toObject()["settingsFile"].toObject();
    QCOMPARE(file["encoding"].toString(), "UTF-8 with a mark");
    QCOMPARE(file["bytesRead"].toInteger(), 12);
    QCOMPARE(file["bytesWritten"].toInteger(), QFileInfo(dir.filePath("v6/RingGames.xml")).size());
    QCOMPARE(file["lines"].toInteger(), 1);
    QCOMPARE(file["replaced"].toInteger(), 1);
    QCOMPARE(file["replacedLines"].toArray(), QJsonArray({1}));

    // The window gets the same report as the details of its summary.
    QCOMPARE(messages.details, reportText(report, 20));
}

void TestImportReport::listsShortenedOnScreenOnly()
{
    ImportReport report;
    KindReport &kind = report.kinds.emplace_back();
    kind.fileName = "Language.db";
    kind.isDatabase = true;
    TableReport &table = kind.tables.emplace_back();
    table.name = "Language";
    for (int i = 0; i < 25; ++i)
        table.leftOutNames << QString("Name%1").arg(i);
    const QString full = reportText(report);
    const QString shortened = reportText(report, 20);
    QCOMPARE(full.count("Language.db: table Language: left out: Name"), 25);
    QVERIFY(!full.contains("more"));
    QCOMPARE(shortened.count("Language.db: table Language: left out: Name"), 20);
    QVERIFY(shortened.contains("Language.db: table Language: left out: and 5 more\n"));
    // A value cannot break a line of the text.
    QCOMPARE(reportValue("a\nb\\c"), "a\\x0ab\\\\c");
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
    const auto v5Before = snapshot(v5);
    const auto v6Before = snapshot(v6);

    ImportKindSet all;
    all.set();
    ImportRequest request{v5, v6, all};
    request.dryRun = true;
    ScriptedMessages messages;
    ImportReport report;
    const ImportRunResult result = runImport(request, messages, &report);
    QCOMPARE(result.notImported, 0);
    QCOMPARE(QDir(v6).exists(), v6Exists);
    QCOMPARE(snapshot(v6), v6Before);
    QCOMPARE(snapshot(v5), v5Before);
    // No question: only the summary.
    QCOMPARE(messages.boxes.size(), 1);
    QVERIFY(messages.boxes[0].startsWith("Information: System settings would be imported\r\n"
                                         "Language settings would be imported\r\n"));
    QVERIFY(report.dryRun);
    QCOMPARE(report.kinds.size(), size_t(8));
    QCOMPARE(report.kinds[0].outcome, "would be imported");
    QCOMPARE(report.kinds[0].targetExisted, v6Exists);
    QCOMPARE(report.kinds[0].tables[0].written, 4);

    QCOMPARE(dryRunLine("Ring game settings NOT found/imported"),
             "Ring game settings would NOT be found/imported");
    QCOMPARE(dryRunLine("Accounts NOT imported"), "Accounts would NOT be imported");
}

QTEST_GUILESS_MAIN(TestImportReport)
#include "TestImportReport.moc"
