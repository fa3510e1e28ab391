#include "ImporterFixture.h"
#include "importers/PlayerNotes.h"

class TestPlayerNotes : public QObject
{
    Q_OBJECT

private slots:
    void rows();
};

static ImporterFixture fixture()
{
    return ImporterFixture(&ImportPlayerNotes, "PlayerNotes.db");
}

void TestPlayerNotes::rows()
{
    ImporterFixture f = fixture();
    f.createSource(QString::fromUtf8(R"(
        CREATE TABLE Notes (Extra, Author, Subject, Color, Chat, Note);
        INSERT INTO Notes VALUES
            ('x', 'Ann', 'Bob', 255, 'Yes', 'Bluffs a lot'),
            ('x', 'Ann', 'Bob', 0, 'No', 'second note on Bob'),
            ('x', 'ann', 'Bob', 1, 'No', 'author in other case'),
            ('x', 'Ann', 'BOB', 2, 'No', 'subject in other case'),
            ('x', NULL, NULL, NULL, NULL, 'no names'),
            ('x', '', '', 'c', 'c', 'empty names'),
            ('x', 'Zoë', 'Jürgen', 3, 'Yes', 'Zoë sagt: €');
    )"));
    QVERIFY(f.import());
    QCOMPARE(
        f.destRows(
            "SELECT Author, Subject, Color, Chat, Note, typeof(Color) FROM Notes ORDER BY rowid"),
        QStringList({"Ann|Bob|255|Yes|Bluffs a lot|text", "ann|Bob|1|No|author in other case|text",
                     "Ann|BOB|2|No|subject in other case|text", "||||no names|text",
                     QString::fromUtf8("Zoë|Jürgen|3|Yes|Zoë sagt: €|text")}));
}

QTEST_GUILESS_MAIN(TestPlayerNotes)
#include "TestPlayerNotes.moc"
