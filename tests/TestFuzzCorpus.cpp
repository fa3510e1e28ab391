// Replays the settings fuzz target's seeds and the corpus it found through the same checks, so
// that what the fuzzer once found stays fixed in every ordinary test run.
#include "fuzz/SettingsChecks.h"

#include <QDir>
#include <QFile>
#include <QTest>

// settingsCorpus() judges the real inputs and checksSeeFaults() judges the judge, with hand-made
// outputs whose faults are known.
class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void settingsCorpus_data();
    void settingsCorpus();
    void checksSeeFaults_data();
    void checksSeeFaults();
};

void TestFuzzCorpus::settingsCorpus_data()
{
    QTest::addColumn<QString>("path");
    int count = 0;
    // Rows are named by folder and file, so a failing input can be found from the test log.
    for (const char *folder : {"seeds/settings", "corpus/settings"}) {
        const QDir dir(QStringLiteral(SAMPLES_DIR "/../fuzz/") + folder);
        QVERIFY2(dir.exists(), qPrintable(dir.path()));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QTest::newRow(qPrintable(QString(folder) + "/" + name)) << dir.filePath(name);
            ++count;
        }
    }
    // Both folders may exist and still hold next to nothing. Below ten files in all the test
    // fails, so the replay cannot shrink to nothing and pass.
    QVERIFY2(count >= 10, "the seeds and the corpus are missing");
}

void TestFuzzCorpus::settingsCorpus()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray input = file.readAll();
    // A null result means no fault; otherwise the returned text becomes the failure message.
    const char *fault = SettingsChecks::firstFault(input);
    QVERIFY2(!fault, fault);
}

// The checks themselves: each output fault is reported, so a replay that passes means something.
void TestFuzzCorpus::checksSeeFaults_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("fault");

    // The literals are split after the mark because a hex escape takes in the hex digits that
    // follow it: \xBFa would be read as one escape.
    QTest::newRow("lone LF") << QByteArray("\xEF\xBB\xBF"
                                           "a\nb\r\n")
                             << QByteArray("CR or LF alone");
    // One CR and one LF, so a check that only compared their counts would pass this output. The
    // order is what is wrong.
    QTest::newRow("LF before CR") << QByteArray("\xEF\xBB\xBF"
                                                "a\n\rb")
                                  << QByteArray("CR without LF");
    QTest::newRow("CR at the end") << QByteArray("\xEF\xBB\xBF"
                                                 "a\n\r")
                                   << QByteArray("CR without LF");
    QTest::newRow("no last line end") << QByteArray("\xEF\xBB\xBF"
                                                    "a\r\nb")
                                      << QByteArray("last line without CR LF");
    QTest::newRow("fine") << QByteArray("\xEF\xBB\xBF"
                                        "a\r\n\r\nb\r\n")
                          << QByteArray();
    QTest::newRow("empty") << QByteArray("\xEF\xBB\xBF") << QByteArray();
}

void TestFuzzCorpus::checksSeeFaults()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, fault);
    // lineEndFault() gives a null pointer for good output, and a QByteArray made from null is
    // empty, which equals the QByteArray() of the good rows.
    QCOMPARE(QByteArray(SettingsChecks::lineEndFault(output)), fault);
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "TestFuzzCorpus.moc"
