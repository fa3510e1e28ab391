#include "importrun/ImportProgress.h"

#include <QLocale>
#include <QTest>

#include <memory>

// The progress texts, driven by a clock of the test's own: what the operator reads at each moment
// of a scripted run.
class TestImportProgress : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void texts_data();
    void texts();
    void estimate_data();
    void estimate();
    void terminalLineFits_data();
    void terminalLineFits();
};

// "Accounts.db=40000000 PlayerNotes.db=50000000": the run's kinds and their files' sizes.
static std::vector<PlannedKind> plan(const QString &text)
{
    std::vector<PlannedKind> kinds;
    for (const QString &kind : text.split(' ')) {
        const QStringList parts = kind.split('=');
        kinds.push_back({parts[0], parts[1].toLongLong()});
    }
    return kinds;
}

// The eight kinds of a run of 100 MB, Accounts.db its third.
static const QString eightKinds = "System.db=1000000 Language.db=1000000 Accounts.db=40000000 "
                                  "PlayerNotes.db=50000000 RingGames.xml=2000000 "
                                  "Tournaments.xml=2000000 BuddyLists.xml=2000000 "
                                  "Blacklist.xml=2000000";

// "rows", "bytes", or "estimate" (rows of an estimated total).
static ProgressUnit unitOf(const QString &word)
{
    return word == "bytes"      ? ProgressUnit::Bytes
           : word == "estimate" ? ProgressUnit::RowsOfEstimate
                                : ProgressUnit::Rows;
}

void TestImportProgress::texts_data()
{
    // Each update of Accounts.db: "done total unit ms" (total -1: not known).
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QString>("status"); // the window's status text
    QTest::addColumn<int>("percent");    // the window's bar
    QTest::addColumn<bool>("shown");     // the last update is shown at once

    // The kinds before Accounts.db are 2% of the run, and it is 40%.
    QTest::newRow("kind begins") << QStringList{}
                                 << "Importing Accounts.db (kind 3 of 8); all kinds 2%" << 2
                                 << false;
    QTest::newRow("rows") << QStringList{"151552 400000 rows 0"}
                          << "Importing Accounts.db (kind 3 of 8): 151,552 of 400,000 rows; all "
                             "kinds 17%"
                          << 17 << true;
    QTest::newRow("too soon to show")
        << QStringList{"0 400000 rows 0", "4096 400000 rows 200"}
        << "Importing Accounts.db (kind 3 of 8): 4,096 of 400,000 rows; all kinds 2%" << 2 << false;
    QTest::newRow("too soon to estimate")
        << QStringList{"0 400000 rows 0", "100000 400000 rows 2900"}
        << "Importing Accounts.db (kind 3 of 8): 100,000 of 400,000 rows; all kinds 12%" << 12
        << true;
    // 20 MB in 4 s from the first amount; 78 MB are left of the run.
    QTest::newRow("seconds left")
        << QStringList{"0 400000 rows 1000", "200000 400000 rows 5000"}
        << "Importing Accounts.db (kind 3 of 8): 200,000 of 400,000 rows; all kinds 22%, 16 s left"
        << 22 << true;
    // 4 MB a minute, 94 MB left: 23.5 minutes.
    QTest::newRow("minutes left")
        << QStringList{"0 10000000 rows 0", "1000000 10000000 rows 60000"}
        << "Importing Accounts.db (kind 3 of 8): 1,000,000 of 10,000,000 rows; all kinds 6%, 24 "
           "min left"
        << 6 << true;
    QTest::newRow("all read") << QStringList{"0 400000 rows 0", "400000 400000 rows 9000"}
                              << "Importing Accounts.db (kind 3 of 8): 400,000 of 400,000 rows; "
                                 "all kinds 42%, 13 s left"
                              << 42 << true;
    // A total from the tables' largest rowids: the line says so, and share and time go by it.
    QTest::newRow("estimated total")
        << QStringList{"151552 400000 estimate 0"}
        << "Importing Accounts.db (kind 3 of 8): 151,552 of about 400,000 rows; all kinds 17%" << 17
        << true;
    QTest::newRow("seconds left, estimated total")
        << QStringList{"0 400000 estimate 1000", "200000 400000 estimate 5000"}
        << "Importing Accounts.db (kind 3 of 8): 200,000 of about 400,000 rows; all kinds 22%, 16 "
           "s left"
        << 22 << true;
    QTest::newRow("estimate passed")
        << QStringList{"0 400000 estimate 0", "420000 400000 estimate 9000"}
        << "Importing Accounts.db (kind 3 of 8): 420,000 rows; all kinds 42%, 13 s left" << 42
        << true;
    QTest::newRow("total not known")
        << QStringList{"5000 -1 rows 0"}
        << "Importing Accounts.db (kind 3 of 8): 5,000 rows; all kinds 2%" << 2 << true;
    QTest::newRow("bytes") << QStringList{"8400000 18900000 bytes 0"}
                           << "Importing Accounts.db (kind 3 of 8): 8.4 MB of 18.9 MB; all kinds "
                              "19%"
                           << 19 << true;
    QTest::newRow("empty table")
        << QStringList{"0 0 rows 0"}
        << "Importing Accounts.db (kind 3 of 8): 0 of 0 rows; all kinds 42%" << 42 << true;
}

void TestImportProgress::texts()
{
    QFETCH(QStringList, updates);
    QFETCH(QString, status);
    QFETCH(int, percent);
    QFETCH(bool, shown);

    qint64 now = 0;
    ImportProgress progress([&now] { return now; });
    progress.startRun(plan(eightKinds));
    progress.startKind("Accounts.db", 3, 8);
    bool lastShown = false;
    for (const QString &update : updates) {
        const QStringList parts = update.split(' ');
        now = parts[3].toLongLong();
        lastShown = progress.update(parts[0].toLongLong(), parts[1].toLongLong(), unitOf(parts[2]));
    }
    QCOMPARE(progress.statusText(), status);
    // The terminal's line is the same, with room enough.
    QCOMPARE(progress.terminalLine(200), status.mid(QString("Importing ").size()));
    QCOMPARE(progress.percent(), percent);
    QCOMPARE(lastShown, shown);
}

void TestImportProgress::estimate_data()
{
    QTest::addColumn<QString>("kinds");
    // At a time or over times in ms: "kind" (the next of the run begins), "end" (it ends),
    // "question" (a box waits for the operator), "rows A-B of TOTAL" or "bytes A-B of TOTAL"
    // (amounts every 250 ms, from A at the first time to B at the last).
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("status"); // after the last

    const QString twoKinds = "Accounts.db=20000000 PlayerNotes.db=15000000 RingGames.xml=5000000";
    // 10 MB in 10 s, with 30 MB left of the run: Accounts.db's own 10 MB would take 10 s.
    QTest::newRow("steady, whole run")
        << twoKinds << QStringList{"0 kind", "0-10000 rows 0-200000 of 400000"}
        << "Importing Accounts.db (kind 1 of 3): 200,000 of 400,000 rows; all kinds 25%, 30 s left";
    QTest::newRow("before 3 s of work")
        << twoKinds << QStringList{"0 kind", "0-2750 rows 0-55000 of 400000"}
        << "Importing Accounts.db (kind 1 of 3): 55,000 of 400,000 rows; all kinds 6%";

    // 1.5 MB/s for 10 s, then 0.75 MB/s: the estimate moves from the one to the other within
    // seconds, without a jump either way.
    const QString accountsAndNotes = "Accounts.db=30000000 PlayerNotes.db=10000000";
    const QStringList fast{"0 kind", "0-10000 rows 0-250000 of 500000"};
    QTest::newRow("rate halves: before") << accountsAndNotes << fast
                                         << "Importing Accounts.db (kind 1 of 2): 250,000 of "
                                            "500,000 rows; all kinds 37%, 17 s left";
    // 24.25 MB left would take 32 s at the new rate.
    QTest::newRow("rate halves: 1 s after")
        << accountsAndNotes << fast + QStringList{"10000-11000 rows 250000-262500 of 500000"}
        << "Importing Accounts.db (kind 1 of 2): 262,500 of 500,000 rows; all kinds 39%, 19 s "
           "left";
    // 17.5 MB and 13.75 MB left: 23.3 s and 18.3 s at the new rate.
    QTest::newRow("rate halves: 10 s after")
        << accountsAndNotes << fast + QStringList{"10000-20000 rows 250000-375000 of 500000"}
        << "Importing Accounts.db (kind 1 of 2): 375,000 of 500,000 rows; all kinds 56%, 23 s "
           "left";
    QTest::newRow("rate halves: 15 s after")
        << accountsAndNotes << fast + QStringList{"10000-25000 rows 250000-437500 of 500000"}
        << "Importing Accounts.db (kind 1 of 2): 437,500 of 500,000 rows; all kinds 65%, 18 s "
           "left";

    // 1.2 MB/s before and after a minute's wait: 28 MB left.
    QTest::newRow("a box waits a minute")
        << accountsAndNotes
        << QStringList{"0 kind", "0-5000 rows 0-100000 of 500000", "5000-65000 question",
                       "65000-70000 rows 100000-200000 of 500000"}
        << "Importing Accounts.db (kind 1 of 2): 200,000 of 500,000 rows; all kinds 30%, 23 s left";

    // 6 MB/s throughout; what comes before a kind's first amount (here 20 s) is not its work.
    const QString equalKinds = "Accounts.db=30000000 PlayerNotes.db=30000000";
    QTest::newRow("before the first amount")
        << equalKinds
        << QStringList{"0 kind", "0-5000 rows 0-500000 of 500000", "5000 end", "5000 kind",
                       "25000-27000 rows 0-40000 of 100000"}
        << "Importing PlayerNotes.db (kind 2 of 2): 40,000 of 100,000 rows; all kinds 70%, 3 s "
           "left";
    // The last fifth of Accounts.db is done by its end, though never told: 30 MB at 6 MB/s.
    QTest::newRow("the end of a kind")
        << equalKinds
        << QStringList{"0 kind", "0-4000 rows 0-400000 of 500000", "5000 end", "5000 kind"}
        << "Importing PlayerNotes.db (kind 2 of 2); all kinds 50%, 5 s left";
    // The notes were not imported: done for the share, no work for the rate. 60 MB at 6 MB/s.
    QTest::newRow("a kind without amounts")
        << "Accounts.db=30000000 PlayerNotes.db=30000000 RingGames.xml=63000000"
        << QStringList{"0 kind",    "0-5000 rows 0-500000 of 500000",       "5000 end", "5000 kind",
                       "6000 kind", "6000-6500 bytes 0-3000000 of 63000000"}
        << "Importing RingGames.xml (kind 3 of 3): 3.0 MB of 63.0 MB; all kinds 51%, 10 s left";
}

void TestImportProgress::estimate()
{
    QFETCH(QString, kinds);
    QFETCH(QStringList, events);
    QFETCH(QString, status);

    qint64 now = 0;
    ImportProgress progress([&now] { return now; });
    const std::vector<PlannedKind> run = plan(kinds);
    progress.startRun(run);
    int started = 0;
    for (const QString &event : events) {
        const QStringList words = event.split(' ');
        const QStringList times = words[0].split('-');
        const qint64 from = times.first().toLongLong();
        const qint64 to = times.last().toLongLong();
        now = from;
        if (words[1] == "kind") {
            progress.startKind(run[started].fileName, started + 1, int(run.size()));
            ++started;
        } else if (words[1] == "end") {
            progress.endKind();
        } else if (words[1] == "question") {
            const ImportProgress::OperatorWait waiting(progress);
            now = to;
        } else {
            const QStringList amounts = words[2].split('-');
            const qint64 first = amounts[0].toLongLong();
            const qint64 last = amounts[1].toLongLong();
            const ProgressUnit unit = unitOf(words[1]);
            for (now = from;; now = std::min(now + 250, to)) {
                progress.update(
                    first + (last - first) * (now - from) / std::max<qint64>(to - from, 1),
                    words[4].toLongLong(), unit);
                if (now == to)
                    break;
            }
        }
    }
    QCOMPARE(progress.statusText(), status);
}

void TestImportProgress::terminalLineFits_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("line");
    QTest::addColumn<ProgressUnit>("unit");

    // Words go before numbers, the kind's numbers before the run's, the file name last.
    const QString full
        = "Accounts.db (kind 3 of 8): 200,000 of 400,000 rows; all kinds 22%, 16 s left";
    QTest::newRow("80 columns") << 79 << full << ProgressUnit::Rows;
    QTest::newRow("just enough") << 76 << full << ProgressUnit::Rows;
    QTest::newRow("one short") << 75
                               << "Accounts.db (3/8): 200,000 of 400,000 rows; all kinds 22%, 16 s "
                                  "left"
                               << ProgressUnit::Rows;
    QTest::newRow("64") << 63 << "Accounts.db (3/8): 200,000/400,000; all kinds 22%, 16 s left"
                        << ProgressUnit::Rows;
    QTest::newRow("60") << 59 << "Accounts.db (3/8): 200,000/400,000; all 22%, 16 s left"
                        << ProgressUnit::Rows;
    QTest::newRow("50") << 49 << "Accounts.db (3/8): 200,000/400,000; all 22%, 16 s"
                        << ProgressUnit::Rows;
    QTest::newRow("40") << 39 << "Accounts.db (3/8); all 22%, 16 s" << ProgressUnit::Rows;
    QTest::newRow("30") << 29 << "Accounts.db; all 22%, 16 s" << ProgressUnit::Rows;
    QTest::newRow("25") << 24 << "Accounts.db; all 22%" << ProgressUnit::Rows;
    QTest::newRow("15") << 14 << "Accounts.db" << ProgressUnit::Rows;
    QTest::newRow("6") << 5 << "Accou" << ProgressUnit::Rows;
    QTest::newRow("1") << 0 << "" << ProgressUnit::Rows;
    // An estimated total shortens as a counted one.
    QTest::newRow("estimate, just enough")
        << 82
        << "Accounts.db (kind 3 of 8): 200,000 of about 400,000 rows; all kinds 22%, 16 s left"
        << ProgressUnit::RowsOfEstimate;
    QTest::newRow("estimate, one short")
        << 81 << "Accounts.db (3/8): 200,000 of about 400,000 rows; all kinds 22%, 16 s left"
        << ProgressUnit::RowsOfEstimate;
    QTest::newRow("estimate, 70") << 69
                                  << "Accounts.db (3/8): 200,000/~400,000; all kinds 22%, 16 s left"
                                  << ProgressUnit::RowsOfEstimate;
    QTest::newRow("estimate, 40") << 39 << "Accounts.db (3/8); all 22%, 16 s"
                                  << ProgressUnit::RowsOfEstimate;
}

void TestImportProgress::terminalLineFits()
{
    QFETCH(int, room);
    QFETCH(QString, line);
    QFETCH(ProgressUnit, unit);

    qint64 now = 1000;
    ImportProgress progress([&now] { return now; });
    progress.startRun(plan(eightKinds));
    progress.startKind("Accounts.db", 3, 8);
    progress.update(0, 400000, unit);
    now = 5000;
    progress.update(200000, 400000, unit);
    QCOMPARE(progress.terminalLine(room), line);
}

QTEST_GUILESS_MAIN(TestImportProgress)
#include "TestImportProgress.moc"
