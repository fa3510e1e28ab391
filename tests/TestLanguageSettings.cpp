#include "ImporterFixture.h"
#include "importers/LanguageSettings.h"

class TestLanguageSettings : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void renameCollisionFirstReadWins_data();
    void renameCollisionFirstReadWins();
    void emptySourceAndSchema();
    void missingColumn();
};

static ImporterFixture fixture()
{
    return ImporterFixture(&ImportLanguageSettings, "Language.db");
}

void TestLanguageSettings::rows()
{
    ImporterFixture f = fixture();
    f.createSource(QString::fromUtf8(R"(
        CREATE TABLE Language (Property, Value, Extra);
        INSERT INTO Language VALUES
            ('ChipsNone', 'x', 1), ('chipsnone', 'x', 1), ('CHIPSNONE', 'x', 1), ('TableCaptionMixed', 'x', 1),
            ('ChipsNone2', 'kept', 1),
            ('filersitngo', 'Sit & Go', 1), ('DEALERNEXTSHOOTOUT', 'Next', 1),
            ('HHEndSteet6', 'Street', 1), ('LobbyCaptionConnection', 'Connecting...', 1),
            ('HHEndStreet', 'not a rename', 1),
            ('Greeting', 'Grüß dich €', 1), ('greeting', 'other case', 1),
            ('Count', 5, 1), ('Missing', NULL, 1);
    )"));
    QVERIFY(f.import());
    QVERIFY(f.messages.boxes.isEmpty());
    QCOMPARE(
        f.destRows("SELECT Property, Lang1, typeof(Lang1), quote(Lang2), quote(Lang3), "
                   "quote(Lang4), quote(Lang5) FROM Language ORDER BY rowid"),
        QStringList({"ChipsNone2|kept|text|NULL|NULL|NULL|NULL",
                     "FilterSitnGo|Sit & Go|text|NULL|NULL|NULL|NULL",
                     "DealerNewShootout|Next|text|NULL|NULL|NULL|NULL",
                     "HHEndStreet6|Street|text|NULL|NULL|NULL|NULL",
                     "LobbyCaptionConnecting|Connecting...|text|NULL|NULL|NULL|NULL",
                     "HHEndStreet|not a rename|text|NULL|NULL|NULL|NULL",
                     QString::fromUtf8("Greeting|Grüß dich €|text|NULL|NULL|NULL|NULL"),
                     "greeting|other case|text|NULL|NULL|NULL|NULL",
                     "Count|5|text|NULL|NULL|NULL|NULL", "Missing||text|NULL|NULL|NULL|NULL"}));
}

void TestLanguageSettings::renameCollisionFirstReadWins_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("old name first") << "FilerSitnGo"
                                    << "FilterSitnGo";
    QTest::newRow("new name first") << "FilterSitnGo"
                                    << "FilerSitnGo";
}

void TestLanguageSettings::renameCollisionFirstReadWins()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    ImporterFixture f = fixture();
    f.createSource(QString("CREATE TABLE Language (Property, Value);"
                           "INSERT INTO Language VALUES ('%1', 'first'), ('%2', 'second');")
                       .arg(first, second));
    QVERIFY(f.import());
    QCOMPARE(f.destRows("SELECT Property, Lang1 FROM Language"), QStringList("FilterSitnGo|first"));
}

void TestLanguageSettings::emptySourceAndSchema()
{
    ImporterFixture f = fixture();
    f.createSource("CREATE TABLE Language (Property, Value)");
    QVERIFY(f.import());
    QCOMPARE(
        f.destRows("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
        QStringList({"CREATE TABLE Meta (Name TEXT PRIMARY KEY, Value TEXT)",
                     "CREATE TABLE Language (Property TEXT PRIMARY KEY, Lang1 TEXT, Lang2 TEXT, "
                     "Lang3 TEXT, Lang4 TEXT, Lang5 TEXT)"}));
    QCOMPARE(f.destRows("SELECT count(*) FROM Language"), QStringList("0"));
    QCOMPARE(f.destRows("SELECT * FROM Meta"), QStringList("Version|6.00"));
}

void TestLanguageSettings::missingColumn()
{
    ImporterFixture f = fixture();
    f.createSource(
        "CREATE TABLE Language (Property, Text); INSERT INTO Language VALUES ('A', 'b')");
    QCOMPARE(f.importError(), QString("SQLite3 error: no such column: Value"));
    QCOMPARE(f.destEntries(), QStringList());
    QVERIFY(f.messages.boxes.isEmpty());
}

QTEST_GUILESS_MAIN(TestLanguageSettings)
#include "TestLanguageSettings.moc"
