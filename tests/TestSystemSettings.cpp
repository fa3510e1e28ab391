/*
 * Builds a small source System.db, imports it once, then compares the destination's rows, storage
 * types and columns with what should survive.
 */
#include "ImporterFixture.h"
#include "importers/SystemSettings.h"

// What is particular to System.db: the settings version 6 manages itself are left out.
class TestSystemSettings : public QObject
{
    Q_OBJECT

private slots:
    void settingsRows();
};

void TestSystemSettings::settingsRows()
{
    ImporterFixture f(kind("system"), "System.db");
    // Names differing only in case probe two separate rules: all three AdminPort spellings are
    // dropped, yet Name and name both stay. AdminPort2 shows that a prefix match is not enough to
    // drop a row.
    f.createSource(QString::fromUtf8(R"(
        CREATE TABLE Settings (Property, Value, Extra);
        INSERT INTO Settings VALUES
            ('AdminPort', '1', 0), ('adminport', '2', 0), ('ADMINPORT', '3', 0),
            ('AdminPort2', '4', 0), ('rtledit', 'x', 0), ('UnregisterLogout', 'x', 0),
            ('Port', 25, 0), ('Ratio', 0.5, 0), ('Empty', NULL, 0), ('Blank', '', 0),
            ('Name', 'a', 0), ('name', 'b', 0), (NULL, 'first', 0), (NULL, 'second', 0),
            ('Größe', '€', 0), ('Name', 'again', 0);
    )"));
    QVERIFY(f.import());
    // Sixteen source rows become nine, in source order. The first of equal names wins, so Name
    // keeps 'a', not 'again'; NULL becomes empty text, and 25 becomes text.
    QCOMPARE(
        f.destRows(
            "SELECT Property, Value, typeof(Property), typeof(Value) FROM Settings ORDER BY rowid"),
        QStringList({"AdminPort2|4|text|text", "Port|25|text|text", "Ratio|0.5|text|text",
                     "Empty||text|text", "Blank||text|text", "Name|a|text|text", "name|b|text|text",
                     "|first|text|text", QString::fromUtf8("Größe|€|text|text")}));
    QCOMPARE(f.destRows("SELECT group_concat(name) FROM pragma_table_info('Settings')"),
             QStringList("Property,Value"));
}

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "TestSystemSettings.moc"
