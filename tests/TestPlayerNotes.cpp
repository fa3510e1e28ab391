/*
 * Runs the player notes import on small source databases written as SQL and compares the rows that
 * arrive. A test takes a fixture, fills its source, runs the import and then queries the
 * destination, in that order. Rows come back as strings with the columns joined by "|", so typeof
 * is selected too, to show how a value is stored.
 */
#include "ImporterFixture.h"
#include "importers/PlayerNotes.h"

class TestPlayerNotes : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void utf16Source();
};

static ImporterFixture fixture()
{
    return ImporterFixture(kind("notes"), "PlayerNotes.db");
}

void TestPlayerNotes::rows()
{
    ImporterFixture f = fixture();
    // Extra stands first and holds 'x' in every row: an import by position would put 'x' into
    // Author.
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
    // Seven rows give five. The second Ann|Bob is dropped and the first note stays, while names
    // differing in case count as different. NULL names arrive as empty text, so the row with ''
    // and '' repeats that pair and is dropped too.
    QCOMPARE(
        f.destRows(
            "SELECT Author, Subject, Color, Chat, Note, typeof(Color) FROM Notes ORDER BY rowid"),
        QStringList({"Ann|Bob|255|Yes|Bluffs a lot|text", "ann|Bob|1|No|author in other case|text",
                     "Ann|BOB|2|No|subject in other case|text", "||||no names|text",
                     QString::fromUtf8("Zoë|Jürgen|3|Yes|Zoë sagt: €|text")}));
}

void TestPlayerNotes::utf16Source()
{
    // In a UTF-16 database SQLite hands out text as UTF-8 only after converting it: exactly the
    // converted bytes must arrive, none beyond them. A BLOB arrives as its own bytes read as UTF-8,
    // as in a UTF-8 database (a text cast to BLOB here is UTF-16, NULs and all).
    ImporterFixture f = fixture();
    f.createSource(QString::fromUtf8(R"(
        PRAGMA encoding = 'UTF-16le';
        CREATE TABLE Notes (Author, Subject, Color, Chat, Note);
        INSERT INTO Notes VALUES
            ('Zoë', 'Jürgen', 3, 'Yes', 'Zoë sagt: € 🂡'),
            ('blob', 'two letters', NULL, '', X'41004200'),
            ('blob', '600 bytes', 1.5, 'No', CAST(printf('%.300c', 'A') AS BLOB)),
            ('blob', 'odd length', 0, 'No', X'410042'),
            ('blob', 'empty', 0, 'No', X'');
    )"));
    // Shows that the source really is UTF-16: 300 letters cast to BLOB take 600 bytes, where UTF-8
    // would give 300.
    QCOMPARE(DbFixtures::queryRows(f.source(), "SELECT length(Note) FROM Notes WHERE Subject = "
                                               "'600 bytes'"),
             QStringList("600"));
    QVERIFY(f.import());
    // length() of a text stops at the first NUL, so the cast to BLOB is needed to count all bytes.
    // The first note has 19: ë takes 2, € 3, the card 4 and the other ten characters 1 each.
    QCOMPARE(f.destRows("SELECT Author, Subject, Color, Chat, Note, typeof(Note), "
                        "length(CAST(Note AS BLOB)) FROM Notes ORDER BY rowid"),
             QStringList(
                 {QString::fromUtf8("Zoë|Jürgen|3|Yes|Zoë sagt: € 🂡|text|19"),
                  QString("blob|two letters|||A") + QChar(0) + "B" + QChar(0) + "|text|4",
                  "blob|600 bytes|1.5|No|" + (QString("A") + QChar(0)).repeated(300) + "|text|600",
                  QString("blob|odd length|0|No|A") + QChar(0) + "B|text|3",
                  "blob|empty|0|No||text|0"}));
}

QTEST_GUILESS_MAIN(TestPlayerNotes)
#include "TestPlayerNotes.moc"
