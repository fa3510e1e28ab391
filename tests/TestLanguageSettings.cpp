/*
 * Runs the language importer on small source tables built from SQL text and compares the rows it
 * writes, read back as plain strings. Each test makes its own fixture, creates the source, calls
 * import() and then queries the destination, so nothing passes from one test to the next. One test
 * covers dropped, renamed and kept names in one table, the other a renamed name that meets a row
 * already bearing the new name.
 */
#include "ImporterFixture.h"
#include "importers/LanguageSettings.h"

class TestLanguageSettings : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void renameCollisionFirstReadWins_data();
    void renameCollisionFirstReadWins();
};

static ImporterFixture fixture()
{
    return ImporterFixture(kind("language"), "Language.db");
}

void TestLanguageSettings::rows()
{
    ImporterFixture f = fixture();
    // Of the 14 rows, 4 are dropped and 10 arrive. Dropped and renamed names are matched in any
    // case, but as whole names: ChipsNone2 and HHEndStreet stay. Greeting and greeting remain two
    // rows.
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
    // typeof() shows that the number 5 and the NULL both arrive as text, the NULL as an empty one.
    // quote() makes the NULLs in Lang2 to Lang5 visible.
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
    // One row in either order: the later one is dropped, whichever spelling it had.
    QCOMPARE(f.destRows("SELECT Property, Lang1 FROM Language"), QStringList("FilterSitnGo|first"));
}

QTEST_GUILESS_MAIN(TestLanguageSettings)
#include "TestLanguageSettings.moc"
