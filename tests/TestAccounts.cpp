/*
 * Checks the accounts import in two ways: the exact SQL texts for the Players table, and the rows
 * that reach the destination when a small source database is really imported. The import tests
 * take a fixture, fill its source with createSource, run the import through it, and only then
 * query the destination. One of them follows a successful import value by value. The other makes
 * the Players part fail and looks at what is left behind.
 */
#include "ImporterFixture.h"
#include "importers/Accounts.h"

// Qt Test runs the private slots in the order declared. None uses a result of another, so they can
// be reordered or run singly.
class TestAccounts : public QObject
{
    Q_OBJECT

private slots:
    void statementTexts();
    void rows();
    void missingValCode();
};

static ImporterFixture fixture()
{
    return ImporterFixture(kind("accounts"), "Accounts.db");
}

// The 28 columns that version 5 has, some of them declared in other letter case, plus two that
// version 6 does not take and Balance2, which version 5 never had but is given here to show that
// its value does not travel.
static const char *const version5Players = R"(
    CREATE TABLE Players (player, Title, Level, RealName, PasswordHash, Gender, Location, BALANCE,
        LastReset, Permissions, Tickets, chipstransfer, ChipsAccept, Chat, ChatColor1, ChatColor2,
        FirstLogin, LastLogin, Logins, Email, ValCode, Avatar, AvatarFile, Custom, Note, ERake,
        PRake, TFees, Extra1, Balance2, Extra2);
)";

void TestAccounts::statementTexts()
{
    // The whole text is compared, so a change of column order, type or spacing fails here. Player
    // alone is the primary key, which is what makes repeated names collide in rows().
    QCOMPARE(
        playersTableStatement(),
        QString(
            "CREATE TABLE Players (Player TEXT PRIMARY KEY, AdminProfile TEXT, Title TEXT, Level "
            "TEXT, RealName TEXT, PasswordHash TEXT, Gender TEXT, Location TEXT, Balance TEXT, "
            "Balance2 TEXT, LastReset TEXT, LastReset2 TEXT, Permissions TEXT, Tickets TEXT, "
            "ChipsTransfer TEXT, ChipsTransfer2 TEXT, ChipsAccept TEXT, ChipsAccept2 TEXT, Chat "
            "TEXT, ChatColor1 TEXT, ChatColor2 TEXT, FirstLogin TEXT, LastLogin TEXT, Logins TEXT, "
            "Email TEXT, ValCode TEXT, Avatar TEXT, AvatarFile TEXT, Custom TEXT, Note TEXT, ERake "
            "TEXT, ERake2 TEXT, PRake TEXT, PRake2 TEXT, TFees TEXT, TFees2 TEXT)"));
    // Columns are named rather than taken with *, so the order in the source table does not
    // matter, extra columns stay out, and an absent one is an error, as missingValCode() shows.
    QCOMPARE(playersSelectStatement(),
             QString("SELECT Player, Title, Level, RealName, PasswordHash, Gender, Location, "
                     "Balance, LastReset, Permissions, Tickets, ChipsTransfer, ChipsAccept, Chat, "
                     "ChatColor1, ChatColor2, FirstLogin, LastLogin, Logins, Email, ValCode, "
                     "Avatar, AvatarFile, Custom, Note, ERake, PRake, TFees FROM Players"));
    // Placeholders are bound by position: the 36 question marks must match the 36 names before
    // them. The select supplies 28 values; the other eight are AdminProfile, Balance2, LastReset2,
    // ChipsTransfer2, ChipsAccept2, ERake2, PRake2 and TFees2.
    QCOMPARE(playersInsertStatement(),
             QString("INSERT INTO Players (Player, AdminProfile, Title, Level, RealName, "
                     "PasswordHash, Gender, Location, Balance, Balance2, LastReset, LastReset2, "
                     "Permissions, Tickets, ChipsTransfer, ChipsTransfer2, ChipsAccept, "
                     "ChipsAccept2, Chat, ChatColor1, ChatColor2, FirstLogin, LastLogin, Logins, "
                     "Email, ValCode, Avatar, AvatarFile, Custom, Note, ERake, ERake2, PRake, "
                     "PRake2, TFees, TFees2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
}

void TestAccounts::rows()
{
    ImporterFixture f = fixture();
    // The data holds the edge cases: a repeated House name, NULL as a value and as a player name,
    // names differing only in case, an exact repeat of 'Bob', and non-ASCII text, hence fromUtf8.
    f.createSource(QString::fromUtf8(R"(
        CREATE TABLE House (Name, Value, Extra);
        INSERT INTO House VALUES ('Rake', 12.5, 'x'), ('Bank', NULL, 'x'), ('Rake', 'again', 'x');
        CREATE TABLE Admin (Name, Value);
        INSERT INTO Admin VALUES ('not', 'copied');
    )") + version5Players
                   + QString::fromUtf8(R"(
        INSERT INTO Players VALUES ('Bob', 'T', 3, 'Bob Böhm', 'h', 'M', 'Köln', 1000,
            '2020-01-01', 'P', 'K', 'No', 'No', 'Yes', 'red', 'blue', 'f', 'l', 7, 'b@x', 'v',
            'a', 'af', 'c', 'n', 1.5, 2.5, 3.5, 'e1', 'b2', 'e2');
        INSERT INTO Players (player) VALUES ('bob');
        INSERT INTO Players (player, Title) VALUES ('Bob', 'second Bob');
        INSERT INTO Players (player, Title) VALUES (NULL, 'no name');
    )"));
    QVERIFY(f.import());
    // The first 'Rake' wins and 'again' is dropped. The number 12.5 arrives as text, and typeof
    // shows that Bank's NULL became an empty text, since a NULL would give "null".
    QCOMPARE(f.destRows("SELECT Name, Value, typeof(Value) FROM House ORDER BY rowid"),
             QStringList({"Rake|12.5|text", "Bank||text"}));
    // The query succeeds only if the destination has an Admin table; its source row must not be in
    // it.
    QCOMPARE(f.destRows("SELECT count(*) FROM Admin"), QStringList("0"));

    // quote() tells '' from NULL and text from numbers. It also keeps the joined row readable,
    // because in SQLite one bare NULL operand makes a whole || chain NULL.
    QStringList columns;
    for (const char *name :
         {"Player",         "AdminProfile", "Title",        "Level",   "RealName",
          "PasswordHash",   "Gender",       "Location",     "Balance", "Balance2",
          "LastReset",      "LastReset2",   "Permissions",  "Tickets", "ChipsTransfer",
          "ChipsTransfer2", "ChipsAccept",  "ChipsAccept2", "Chat",    "ChatColor1",
          "ChatColor2",     "FirstLogin",   "LastLogin",    "Logins",  "Email",
          "ValCode",        "Avatar",       "AvatarFile",   "Custom",  "Note",
          "ERake",          "ERake2",       "PRake",        "PRake2",  "TFees",
          "TFees2"})
        columns << QString("quote(%1)").arg(name);
    const QStringList rows
        = f.destRows("SELECT " + columns.join(" || '|' || ") + " FROM Players ORDER BY rowid");
    // Four source rows give three: 'bob' stays beside 'Bob', the second 'Bob' is dropped, and the
    // NULL name becomes ''. Added columns get fixed values: '0' for Balance2 (not the source's
    // 'b2') and the rake and fee twins, 'Yes' for the chips twins, '' for AdminProfile and
    // LastReset2.
    QCOMPARE(rows, QStringList(
                       {QString::fromUtf8("'Bob'|''|'T'|'3'|'Bob "
                                          "Böhm'|'h'|'M'|'Köln'|'1000'|'0'|'2020-01-01'|''|'P'|'K'|"
                                          "'No'|'Yes'|'No'|'Yes'|'Yes'|'red'|'blue'|'f'|'l'|'7'|'b@"
                                          "x'|'v'|'a'|'af'|'c'|'n'|'1.5'|'0'|'2.5'|'0'|'3.5'|'0'"),
                        "'bob'|''|''|''|''|''|''|''|''|'0'|''|''|''|''|''|'Yes'|''|'Yes'|''|''|''|'"
                        "'|''|''|''|''|''|''|''|''|''|'0'|''|'0'|''|'0'",
                        "''|''|'no "
                        "name'|''|''|''|''|''|''|'0'|''|''|''|''|''|'Yes'|''|'Yes'|''|''|''|''|''|'"
                        "'|''|''|''|''|''|''|''|'0'|''|'0'|''|'0'"}));
    // 35 commas between names mean 36 columns, so a column missing from the list above would be
    // noticed too.
    QCOMPARE(f.destRows("SELECT group_concat(name) FROM pragma_table_info('Players')")
                 .first()
                 .count(','),
             35);
}

void TestAccounts::missingValCode()
{
    ImporterFixture f = fixture();
    QString players = version5Players;
    // The pattern must match the declaration above exactly, comma and space included; otherwise
    // nothing is removed and the import would succeed.
    players.replace("ValCode, ", "");
    f.createSource("CREATE TABLE House (Name, Value); INSERT INTO House VALUES ('Rake', '1');"
                   + players + "INSERT INTO Players (player) VALUES ('Bob');");
    QCOMPARE(f.importError(), QString("SQLite3 error: no such column: ValCode"));
    QCOMPARE(f.destEntries(), QStringList()); // not even the House rows, whose phase went well
}

// Needs no display, as it runs without a GUI application. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAccounts)
#include "TestAccounts.moc"
