#include "DbFixtures.h"
#include "core/TextCodecs.h"
#include "db/SQLite3Utils.h"
#include "db/SQLite3Wrap.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using DbFixtures::errorMessage;

class TestSQLite3Wrap : public QObject
{
    Q_OBJECT

private slots:
    void decodeUtf8_data();
    void decodeUtf8();
    void encodeUtf8_data();
    void encodeUtf8();
    void utf8CheckAgreesWithRoundTrip_data();
    void utf8CheckAgreesWithRoundTrip();

    void textRoundTrip_data();
    void textRoundTrip();
    void valuesReadAsText_data();
    void valuesReadAsText();
    void storedTextSameAsRoundTrip_data() { valuesReadAsText_data(); }
    void storedTextSameAsRoundTrip();
    void utf16DatabaseReadAsConverted();
    void notConnected();
    void errorsCarrySQLitesCode();
    void damagedFiles_data();
    void damagedFiles();
    void errorContext();
    void transactionFlag();
    void prepareErrorRegistersNothing();
    void closeReleasesLeftoverStatements();
    void closeRollsBackOpenTransaction();
    void openErrors();
    void stepResults();
    void rowTableStoresRowsInOrder_data();
    void rowTableStoresRowsInOrder();
    void rowTableRaisesWhatTheSourceRaised_data();
    void rowTableRaisesWhatTheSourceRaised();
};

void TestSQLite3Wrap::decodeUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");

    // A length of -1 means "up to the first NUL", so the c is not reached. The explicit size 4 is
    // needed because QByteArray would otherwise stop at that NUL itself.
    QTest::newRow("to first NUL") << QByteArray("ab\0c", 4) << -1 << "ab";
    QTest::newRow("NUL kept with a length")
        << QByteArray("ab\0c", 4) << 4 << QString::fromUtf8("ab\0c", 4);
    QTest::newRow("length 0") << QByteArray("abc") << 0 << "";
    QTest::newRow("non-ASCII") << QByteArray("\xC3\xA9\xF0\x9F\x82\xA1") << 6 << "\u00E9\U0001F0A1";
    // The 9 bytes decode to 8 characters. FF can start nothing and gives one U+FFFD; E2 82 is a
    // valid start cut short, so its two bytes share one. After ED the byte A0 is not allowed, so
    // ED, A0 and 80 are replaced one by one. The literal is split because a hex escape would
    // swallow a following b or c.
    QTest::newRow("each ill-formed part one U+FFFD") << QByteArray("a\xFF"
                                                                   "b\xE2\x82"
                                                                   "c\xED\xA0\x80")
                                                     << 9 << "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD";
    // F0 9F 82 lacks only its fourth byte, so the three bytes count as one ill-formed part and not
    // as three.
    QTest::newRow("cut sequence at the end") << QByteArray("a\xF0\x9F\x82") << 4 << "a\uFFFD";
}

void TestSQLite3Wrap::decodeUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(QString, text);
    QCOMPARE(DecodeUtf8(bytes.constData(), length), text);
    // A null pointer must give an empty string. QCOMPARE treats null and empty QStrings as equal,
    // so the test does not tell the two apart.
    QCOMPARE(DecodeUtf8(nullptr, -1), QString());
}

void TestSQLite3Wrap::encodeUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("NUL inside") << QString::fromUtf8("a\0b", 3) << QByteArray("a\0b", 3);
    QTest::newRow("pair") << "\U0001F0A1" << QByteArray("\xF0\x9F\x82\xA1");
    // U+D83C is the first half of a pair, but x follows instead of a second half. It becomes EF BF
    // BD, the encoding of U+FFFD, and x survives.
    QTest::newRow("lone high surrogate")
        << QString(QChar(0xD83C)) + "x" << QByteArray("\xEF\xBF\xBDx");
    QTest::newRow("lone low surrogate")
        << "x" + QString(QChar(0xDCA1)) << QByteArray("x\xEF\xBF\xBD");
}

void TestSQLite3Wrap::encodeUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeUtf8(text), bytes);
}

// The check that lets well-formed text through untouched says yes exactly when decoding and
// encoding again gives the same bytes. Its fast ways (sixteen bytes at a time, the short rest in
// overlapping words, runs of letters of several bytes) each meet every string of up to four of the
// bytes that decide (sequence ends, excluded ranges, surrogates, a literal U+FFFD) and every pair
// of bytes, at each place around a block of sixteen and a word of eight and before each kind of
// end; random longer mixtures besides.
void TestSQLite3Wrap::utf8CheckAgreesWithRoundTrip_data()
{
    QTest::addColumn<int>("before"); // ASCII bytes in front
    QTest::addColumn<QByteArray>("after");

    for (const int before : {0, 1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 23, 31, 32, 33}) {
        QTest::addRow("%d before, at the end", before) << before << QByteArray();
        QTest::addRow("%d before, ASCII after", before) << before << QByteArray("bcdefghijklmnopq");
        QTest::addRow("%d before, a letter after", before) << before << QByteArray("\xC3\xA9z");
    }
}

void TestSQLite3Wrap::utf8CheckAgreesWithRoundTrip()
{
    QFETCH(int, before);
    QFETCH(QByteArray, after);
    const auto agrees = [](const QByteArray &bytes) {
        const bool roundTrip = Utf8::encode(Utf8::decode(bytes.constData(), bytes.size())) == bytes;
        return Utf8::isValid(bytes.constData(), bytes.size()) == roundTrip;
    };
    const QByteArray front(before, 'a');
    for (int pair = 0; pair < 0x10000; ++pair) {
        const QByteArray text = front + char(pair >> 8) + char(pair & 0xFF) + after;
        if (!agrees(text))
            QFAIL(qPrintable("disagree on " + text.toHex(' ')));
    }
    const char deciding[]
        = {'\x00', 'a',    '\x7F', '\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBD', '\xBF', '\xC0',
           '\xC1', '\xC2', '\xDF', '\xE0', '\xED', '\xEF', '\xF0', '\xF4', '\xF5', '\xFF'};
    constexpr int kinds = int(sizeof deciding);
    for (int length = 1; length <= 4; ++length) {
        int strings = 1;
        for (int i = 0; i < length; ++i)
            strings *= kinds;
        QByteArray text = front + QByteArray(length, 'a') + after;
        for (int n = 0; n < strings; ++n) {
            for (int i = 0, rest = n; i < length; ++i, rest /= kinds)
                text[before + i] = deciding[rest % kinds];
            if (!agrees(text))
                QFAIL(qPrintable("disagree on " + text.toHex(' ')));
        }
    }
    quint32 seed = quint32(before) + 1;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = front;
        seed = seed * 1103515245 + 12345;
        for (int length = int(seed >> 16) % 20; length > 0; --length) {
            seed = seed * 1103515245 + 12345;
            bytes += deciding[(seed >> 16) % sizeof deciding];
        }
        bytes += after;
        if (!agrees(bytes))
            QFAIL(qPrintable("disagree on " + bytes.toHex(' ')));
    }
}

void TestSQLite3Wrap::textRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("empty is zero-length TEXT") << ""
                                               << "";
    QTest::newRow("NUL inside read whole")
        << QString::fromUtf8("a\0b", 3) << QString::fromUtf8("a\0b", 3);
    QTest::newRow("non-ASCII") << "Gr\u00FC\u00DFe \u20AC \U0001F0A1"
                               << "Gr\u00FC\u00DFe \u20AC \U0001F0A1";
    // This value does not survive: the surrogate is replaced when it is encoded for SQLite, so
    // U+FFFD is what gets stored.
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << "\uFFFD";
}

void TestSQLite3Wrap::textRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);

    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE t (v)");
    const auto insert = db.Prepare("INSERT INTO t (v) VALUES (?)");
    insert->BindText(1, value);
    QCOMPARE(insert->StepAndReset(), SQLITE_DONE);
    // The cast makes length count bytes. On TEXT it would count characters and stop at the first
    // NUL, giving 1 for "a\0b" where 3 is expected.
    const auto select = db.Prepare("SELECT v, typeof(v), length(CAST(v AS BLOB)) FROM t");
    QCOMPARE(select->Step(), SQLITE_ROW);
    QCOMPARE(select->ColumnText(0), readBack);
    QCOMPARE(select->ColumnText(1), QString("text"));
    QCOMPARE(select->ColumnText(2).toInt(), int(EncodeUtf8(value).size()));
}

void TestSQLite3Wrap::valuesReadAsText_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("text");

    QTest::newRow("NULL") << "NULL"
                          << "";
    QTest::newRow("INTEGER") << "5"
                             << "5";
    QTest::newRow("REAL") << "2.5"
                          << "2.5";
    QTest::newRow("BLOB as UTF-8") << "X'C3A9'"
                                   << "\u00E9";
    QTest::newRow("malformed UTF-8") << "CAST(X'61FF62' AS TEXT)"
                                     << "a\uFFFDb";
    // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids, so the bytes are replaced
    // one by one as in decodeUtf8_data.
    QTest::newRow("encoded surrogate") << "CAST(X'EDA080' AS TEXT)"
                                       << "\uFFFD\uFFFD\uFFFD";
    QTest::newRow("NUL inside") << "CAST(X'610062' AS TEXT)" << QString::fromUtf8("a\0b", 3);
    QTest::newRow("empty") << "''"
                           << "";
    QTest::newRow("U+FFFD itself") << "'\uFFFD'"
                                   << "\uFFFD";
}

// Copies one value into a table by two ways, decoding to QString and binding again, or handing
// over the stored bytes, and requires that both rows end up the same.
void TestSQLite3Wrap::storedTextSameAsRoundTrip()
{
    QFETCH(QString, expression);

    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE t (way, v)");
    const auto select = db.Prepare("SELECT " + expression);
    QCOMPARE(select->Step(), SQLITE_ROW);
    const auto insert = db.Prepare("INSERT INTO t VALUES (?, ?)");
    insert->BindText(1, "round trip");
    insert->BindText(2, select->ColumnText(0));
    QVERIFY(insert->StepInsert());
    // Binding again works only because StepInsert has left the statement reset; SQLite refuses a
    // bind on a statement that has been stepped and not reset.
    insert->BindText(1, "as bytes");
    QByteArrayView text;
    QByteArray mended;
    // Until the insert has run, select is not stepped and mended stays in scope, so the bytes
    // behind the view remain in place whichever of the two holds them.
    select->ColumnStoredText(0, text, mended);
    insert->BindStaticUtf8(2, text);
    QVERIFY(insert->StepInsert());
    // quote() turns the bytes into readable hex and typeof is appended, so a difference in content
    // or type would raise the distinct count to 2. With the count at 1, min(typeof(v)) is the type
    // of both rows.
    const auto stored = db.Prepare(
        "SELECT count(DISTINCT quote(CAST(v AS BLOB)) || typeof(v)), min(typeof(v)) FROM t");
    QCOMPARE(stored->Step(), SQLITE_ROW);
    QCOMPARE(stored->ColumnText(0), QString("1"));
    QCOMPARE(stored->ColumnText(1), QString("text"));
}

void TestSQLite3Wrap::utf16DatabaseReadAsConverted()
{
    // In a UTF-16 database text is converted to UTF-8, and nothing past the converted text may be
    // read; a BLOB's bytes are the same in every encoding and are read as UTF-8, NULs and an odd
    // byte included.
    TSQLite3Database db;
    db.Open(":memory:");
    // SQLite accepts a change of encoding only while the database is still empty, so this must
    // come before anything is created.
    db.Execute("PRAGMA encoding = 'UTF-16le'");
    const auto select = db.Prepare(
        "SELECT X'41004200', CAST(printf('%.300c', 'A') AS BLOB), 'Gr\u00FC\u00DFe', X'410042'");
    QCOMPARE(select->Step(), SQLITE_ROW);
    QCOMPARE(select->ColumnText(0), QString("A") + QChar(0) + "B" + QChar(0));
    // In UTF-16 the 300 letters take 600 bytes, A and NUL in turn. The cast to BLOB keeps those
    // bytes, so reading them as UTF-8 gives 600 characters.
    QCOMPARE(select->ColumnText(1), (QString("A") + QChar(0)).repeated(300));
    QCOMPARE(select->ColumnText(2), QString("Gr\u00FC\u00DFe"));
    QCOMPARE(select->ColumnText(3), QString("A") + QChar(0) + "B");
}

void TestSQLite3Wrap::valuesReadAsText()
{
    QFETCH(QString, expression);
    QFETCH(QString, text);

    TSQLite3Database db;
    db.Open(":memory:");
    const auto select = db.Prepare("SELECT " + expression);
    QCOMPARE(select->Step(), SQLITE_ROW);
    QCOMPARE(select->ColumnText(0), text);
}

void TestSQLite3Wrap::notConnected()
{
    const QString expected = "SQLite3 error: database is not connected.";
    TSQLite3Database db;
    QCOMPARE(errorMessage([&] { db.Execute("SELECT 1"); }), expected);
    QCOMPARE(errorMessage([&] { db.Prepare("SELECT 1"); }), expected);
    QCOMPARE(errorMessage([&] { db.BeginTransaction(); }), expected);
    QVERIFY(!db.TransactionOpen());
    db.Close(); // closing what is not open does nothing
    db.Close();
}

// A stop is told from any other failure by SQLite's own code, not by its message or by what else
// was going on.
void TestSQLite3Wrap::errorsCarrySQLitesCode()
{
    // If nothing is raised the result is SQLITE_OK, which no comparison below expects, so a
    // missing exception fails the test as well.
    const auto raised = [](const std::function<void()> &work) {
        try {
            work();
        } catch (const ESQLite3Error &error) {
            return std::pair{error.code(), error.isInterrupt()};
        }
        return std::pair{SQLITE_OK, false};
    };
    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE T (K PRIMARY KEY); INSERT INTO T VALUES (1)");
    // The error carries the extended code, which names the primary key, and not the general
    // SQLITE_CONSTRAINT.
    QCOMPARE(raised([&] { db.Execute("INSERT INTO T VALUES (1)"); }),
             std::pair(SQLITE_CONSTRAINT_PRIMARYKEY, false));
    // The check asks for a stop every time it is called. The query counts a million generated rows
    // so that it is still running when the check is made.
    db.SetStopCheck([] { return true; });
    QCOMPARE(raised([&] {
                 db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 1000000) SELECT count(*) FROM n");
             }),
             std::pair(SQLITE_INTERRUPT, true));
    db.Close();
    // This error comes from the wrapper, before SQLite is involved, so it carries the wrapper's
    // own code and is no interrupt.
    QCOMPARE(raised([&] { db.Execute("SELECT 1"); }), std::pair(ESQLite3Error::notSQLites, false));
}

// A file that is no database, or one whose pages are damaged, is told by SQLite's code, whatever
// step of the work meets it; other failures are not taken for damage.
void TestSQLite3Wrap::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written over the file from its start
    QTest::addColumn<int>("at");           // the byte they go to
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("no database at all")
        << QByteArray(4096, 'x') << 0 << "SQLite3 error: file is not a database" << true;
    QTest::newRow("a page overwritten")
        << QByteArray(4096, '\xFF') << 4096 << "SQLite3 error: database disk image is malformed"
        << true;
    QTest::newRow("sound file, missing table")
        << QByteArray() << 0 << "SQLite3 error: no such table: Missing" << false;
}

void TestSQLite3Wrap::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, at);
    QFETCH(QString, message);
    QFETCH(bool, damaged);

    QTemporaryDir dir;
    const QString path = dir.filePath("t.db");
    DbFixtures::createDatabase(path,
                               "CREATE TABLE T (V);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 200) INSERT INTO T SELECT printf('%.100c', 'v') "
                               "FROM n;");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(at));
    file.write(bytes);
    file.close();
    TSQLite3Database db;
    db.Open(path, TSQLite3Database::OpenMode::ReadOnly);
    try {
        db.Execute(damaged ? "SELECT count(*) FROM T" : "SELECT * FROM Missing");
        QFAIL("no error");
    } catch (const ESQLite3Error &error) {
        QCOMPARE(error.message(), message);
        QCOMPARE(error.isDamagedFile(), damaged);
    }
}

// The owner's words replace SQLite's for the errors of its connection alone, statements' too, and
// the code stays.
void TestSQLite3Wrap::errorContext()
{
    TSQLite3Database db;
    TSQLite3Database other;
    db.SetErrorContext([](const ESQLite3Error &error) {
        return error.message().contains("no such table")
                   ? QString()
                   : "In the test's database: " + error.message();
    });
    db.Open(":memory:");
    other.Open(":memory:");
    for (TSQLite3Database *each : {&db, &other})
        each->Execute("CREATE TABLE T (K PRIMARY KEY); INSERT INTO T VALUES (1)");
    try {
        db.Execute("INSERT INTO T VALUES (1)");
        QFAIL("no error");
    } catch (const ESQLite3Error &error) {
        QCOMPARE(error.message(),
                 QString("In the test's database: SQLite3 error: UNIQUE constraint failed: T.K"));
        QCOMPARE(error.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
    const auto select = db.Prepare("SELECT abs(-9223372036854775807 - 1)");
    QCOMPARE(errorMessage([&] { select->StepRow(); }),
             QString("In the test's database: SQLite3 error: integer overflow"));
    // An empty text keeps SQLite's words.
    QCOMPARE(errorMessage([&] { db.Execute("SELECT * FROM Missing"); }),
             QString("SQLite3 error: no such table: Missing"));
    QCOMPARE(errorMessage([&] { other.Execute("INSERT INTO T VALUES (1)"); }),
             QString("SQLite3 error: UNIQUE constraint failed: T.K"));
}

void TestSQLite3Wrap::transactionFlag()
{
    TSQLite3Database db;
    db.Open(":memory:");
    QCOMPARE(errorMessage([&] { db.Commit(); }), QString("No transaction is open"));
    QCOMPARE(errorMessage([&] { db.Rollback(); }), QString("No transaction is open"));
    db.BeginTransaction();
    QVERIFY(db.TransactionOpen());
    QCOMPARE(errorMessage([&] { db.BeginTransaction(); }),
             QString("Transaction is already opened."));
    QVERIFY(db.TransactionOpen());
    db.Commit();
    QVERIFY(!db.TransactionOpen());
    // A BEGIN that SQLite refuses leaves the flag down.
    db.Execute("BEGIN");
    // The plain BEGIN above goes through Execute, so the wrapper's flag stays down.
    // BeginTransaction therefore passes its own check, and it is SQLite that refuses the nested
    // transaction.
    QVERIFY(errorMessage([&] {
                db.BeginTransaction();
            }).startsWith("SQLite3 error: cannot start a transaction"));
    QVERIFY(!db.TransactionOpen());
}

void TestSQLite3Wrap::prepareErrorRegistersNothing()
{
    TSQLite3Database db;
    db.Open(":memory:");
    QCOMPARE(errorMessage([&] { db.Prepare("SELECT * FROM missing"); }),
             QString("SQLite3 error: no such table: missing"));
    QCOMPARE(errorMessage([&] { db.Execute("CREATE TABLE"); }),
             QString("SQLite3 error: incomplete input"));
    db.Close();
    QVERIFY(!db.Handle());
}

void TestSQLite3Wrap::closeReleasesLeftoverStatements()
{
    TSQLite3Database db;
    db.Open(":memory:");
    auto first = db.Prepare("SELECT 1");
    auto second = db.Prepare("SELECT 2");
    auto third = db.Prepare("SELECT 3");
    QCOMPARE(first->Step(), SQLITE_ROW); // a statement in the middle of its rows
    second.reset();                      // released by its user: not touched again
    db.Close();
    QVERIFY(!db.Handle());
    // Close has cleared both pointers in the statements its users still hold, which lets a later
    // call report an error instead of using a finalized handle.
    for (const auto &statement : {first.get(), third.get()}) {
        QVERIFY(!statement->Handle());
        QVERIFY(!statement->OwnerDatabase());
    }
    QCOMPARE(errorMessage([&] { third->BindText(1, "x"); }),
             QString("SQLite3 error: database is not connected."));
    first.reset(); // destroyed after the close: no second release
    third.reset();
}

void TestSQLite3Wrap::closeRollsBackOpenTransaction()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.db");
    {
        TSQLite3Database db;
        db.Open(path);
        // Runs before BeginTransaction and so is committed at once. The table must survive for the
        // count below to find it, with 0 rows.
        db.Execute("CREATE TABLE t (v)");
        db.BeginTransaction();
        db.Execute("INSERT INTO t VALUES (1)");
        // Leaves a read in the middle of its rows. Locals are destroyed in reverse order, so
        // pending goes before db, whose destructor then meets the open transaction.
        const auto pending = db.Prepare("SELECT v FROM t");
        QCOMPARE(pending->Step(), SQLITE_ROW);
    } // destructor: rollback, release the statement, close
    TSQLite3Database db;
    db.Open(path);
    const auto count = db.Prepare("SELECT count(*) FROM t");
    QCOMPARE(count->Step(), SQLITE_ROW);
    QCOMPARE(count->ColumnText(0), QString("0"));
}

void TestSQLite3Wrap::openErrors()
{
    QTemporaryDir dir;
    TSQLite3Database db;
    QCOMPARE(errorMessage([&] { db.Open(dir.filePath("missing/t.db")); }),
             QString("SQLite3 error: unable to open database file"));
    db.Close();
    const QString absent = dir.filePath("absent.db");
    // Here the folder exists and only the file is absent. The default mode would create it; this
    // mode must fail and, as checked next, leave no empty file behind.
    QCOMPARE(errorMessage([&] { db.Open(absent, TSQLite3Database::OpenMode::ReadWriteExisting); }),
             QString("SQLite3 error: unable to open database file"));
    QVERIFY(!QFile::exists(absent));
    // Non-ASCII letters in the path.
    const QString path = dir.filePath("D\u00E9j\u00E0 \u65E5\u672C.db");
    db.Open(path);
    db.Execute("CREATE TABLE t (v)");
    db.Close();
    QVERIFY(QFile::exists(path));
}

void TestSQLite3Wrap::stepResults()
{
    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE t (k TEXT PRIMARY KEY)");
    const auto insert = db.Prepare("INSERT INTO t (k) VALUES (?)");
    insert->BindText(1, "a");
    QVERIFY(insert->StepInsert());
    QVERIFY(!insert->StepInsert()); // the key is there already: refused, not raised
    // The value "a" is still bound, since a reset keeps bindings. StepAndReset returns the general
    // constraint code, not the extended one that a raised error carries.
    QCOMPARE(insert->StepAndReset(), SQLITE_CONSTRAINT); // Step reports, never raises

    // Makes SQLite refuse writes, a failure that is not a constraint. StepInsert answers false
    // only for a refused row and must raise this one.
    db.Execute("PRAGMA query_only = 1");
    insert->BindText(1, "b");
    QCOMPARE(errorMessage([&] { insert->StepInsert(); }),
             QString("SQLite3 error: attempt to write a readonly database"));

    const auto select = db.Prepare("SELECT k FROM t");
    QVERIFY(select->StepRow());
    QCOMPARE(select->ColumnText(0), QString("a"));
    QVERIFY(!select->StepRow());
    // The statement has a single parameter, so index 9 is out of range and the bind itself raises.
    QCOMPARE(errorMessage([&] { insert->BindText(9, "x"); }),
             QString("SQLite3 error: column index out of range"));
}

namespace {

// Rows of keys and values; an empty key list entry "NULL" stands for NULL. Notes at each move what
// the connection's last rowid is, and can raise at a chosen row (counted from 1), in NextRow or
// in Value.
class ListRows : public TSQLite3RowSource
{
public:
    ListRows(TSQLite3Database &db, QList<QByteArrayList> rows)
        : m_db(db)
        , m_rows(std::move(rows))
    {}
    bool NextRow() override
    {
        lastRowids << m_db.LastInsertRowID();
        ++m_row;
        if (m_row == raiseAt && raiseInNext)
            throw EFileError("the rows cannot be read");
        return m_row <= m_rows.size();
    }
    QByteArrayView Value(int column) const override
    {
        if (m_row == raiseAt && !raiseInNext)
            throw ESQLite3Error("a value cannot be read", 1234);
        const QByteArray &value = m_rows[m_row - 1][column];
        return value == "NULL" ? QByteArrayView() : QByteArrayView(value);
    }

    QList<qint64> lastRowids; // at each move, the first included
    int raiseAt = 0;
    bool raiseInNext = true;

private:
    TSQLite3Database &m_db;
    QList<QByteArrayList> m_rows;
    qsizetype m_row = 0;
};

// "k=v" for every row in rowid order, typeof included where it is not text.
QStringList tableRows(TSQLite3Database &db)
{
    QStringList rows;
    const auto select
        = db.Prepare("SELECT rowid, k, typeof(k), v, typeof(v) FROM t ORDER BY rowid");
    while (select->StepRow()) {
        QString row = select->ColumnText(0) + ":" + select->ColumnText(1);
        if (select->ColumnText(2) != "text")
            row += "(" + select->ColumnText(2) + ")";
        row += "=" + select->ColumnText(3);
        if (select->ColumnText(4) != "text")
            row += "(" + select->ColumnText(4) + ")";
        rows << row;
    }
    return rows;
}

} // namespace

// An INSERT ... SELECT from a row table stores each row before it asks for the next: the last
// rowid seen at each move tells whether the row before was stored (it moved) or refused (it did
// not). What the copy relies on to tell refused rows, in any version of SQLite it is built with.
void TestSQLite3Wrap::rowTableStoresRowsInOrder_data()
{
    QTest::addColumn<QList<QByteArrayList>>("rows");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QList<qint64>>("lastRowids");

    QTest::newRow("all stored") << QList<QByteArrayList>{{"a", "1"}, {"b", "2"}, {"c", "3"}}
                                << QStringList{"1:a=1", "2:b=2", "3:c=3"}
                                << QList<qint64>{0, 1, 2, 3};
    QTest::newRow("keys taken before")
        << QList<QByteArrayList>{{"a", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"b", "5"}}
        << QStringList{"1:a=1", "2:b=3"} << QList<qint64>{0, 1, 1, 2, 2, 2};
    QTest::newRow("letter case, empty and NULL")
        << QList<QByteArrayList>{{"A", ""}, {"a", "NULL"}, {"", "x"}, {"", "y"}, {"NULL", "n"}}
        << QStringList{"1:A=", "2:a=(null)", "3:=x", "4:(null)=n"}
        << QList<qint64>{0, 1, 2, 3, 3, 4};
    QTest::newRow("none") << QList<QByteArrayList>{} << QStringList{} << QList<qint64>{0};
}

void TestSQLite3Wrap::rowTableStoresRowsInOrder()
{
    QFETCH(QList<QByteArrayList>, rows);
    QFETCH(QStringList, stored);
    QFETCH(QList<qint64>, lastRowids);

    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT)");
    ListRows source(db, rows);
    {
        TSQLite3RowTable table(db, "rows_in", 2, source);
        const auto insert = db.Prepare("INSERT OR IGNORE INTO t (k, v) SELECT c0, c1 FROM rows_in");
        db.SetLastInsertRowID(0);
        table.Run(*insert);
    }
    QCOMPARE(db.Changes(), qint64(stored.size()));
    QCOMPARE(tableRows(db), stored);
    QCOMPARE(source.lastRowids, lastRowids);
    // The table goes with the object; the connection goes on.
    QCOMPARE(errorMessage([&] { db.Prepare("SELECT * FROM rows_in"); }),
             QString("SQLite3 error: no such table: rows_in"));
}

// A C++ error never passes through SQLite's frames: SQLite ends the statement, and Run raises the
// source's own error, whether it came while moving on or while giving a value.
void TestSQLite3Wrap::rowTableRaisesWhatTheSourceRaised_data()
{
    QTest::addColumn<bool>("inNext");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("error");

    QTest::newRow("first move") << true << 1 << "the rows cannot be read";
    QTest::newRow("third move") << true << 3 << "the rows cannot be read";
    QTest::newRow("value of the second row") << false << 2 << "a value cannot be read";
}

void TestSQLite3Wrap::rowTableRaisesWhatTheSourceRaised()
{
    QFETCH(bool, inNext);
    QFETCH(int, at);
    QFETCH(QString, error);

    TSQLite3Database db;
    db.Open(":memory:");
    db.Execute("CREATE TABLE t (k TEXT PRIMARY KEY, v TEXT)");
    ListRows source(db, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    source.raiseAt = at;
    source.raiseInNext = inNext;
    TSQLite3RowTable table(db, "rows_in", 2, source);
    const auto insert = db.Prepare("INSERT OR IGNORE INTO t (k, v) SELECT c0, c1 FROM rows_in");
    QString raised;
    try {
        table.Run(*insert);
    } catch (const ESQLite3Error &e) {
        raised = "ESQLite3Error " + QString::number(e.code()) + ": " + e.message();
    } catch (const EFileError &e) {
        raised = "EFileError: " + e.message();
    }
    QCOMPARE(raised, inNext ? "EFileError: " + error : "ESQLite3Error 1234: " + error);
    // The failed statement stored nothing (outside a transaction SQLite undoes it whole), and the
    // connection goes on.
    QCOMPARE(tableRows(db), QStringList());
    db.Execute("INSERT INTO t VALUES ('z', '9')");
    QCOMPARE(tableRows(db), QStringList("1:z=9"));
}

QTEST_GUILESS_MAIN(TestSQLite3Wrap)
#include "TestSQLite3Wrap.moc"
