// Settings files without a mark are read in the system's ANSI code page. Off Windows that is
// windows-1252; under Wine the code page follows LC_ALL, and ctest runs this test again in a
// Cyrillic (1251) and a Japanese, double-byte (932) locale. Each run checks the rows of the code
// page in effect, fed in every block size, so that a character split between two blocks, a
// U+0000 at the end of a block or a stray lead byte comes out as anywhere else.
#include "core/TextCodecs.h"
#include "importers/SettingsConverter.h"

#include <QTest>

class TestCodePages : public QObject
{
    Q_OBJECT

private slots:
    void codePageInEffect();
    void decode_data();
    void decode();
};

void TestCodePages::codePageInEffect()
{
    // Set by ctest for the runs in another locale: a locale that was not applied would leave the
    // other code pages' rows untested without a word.
    const QString expected = qEnvironmentVariable("EXPECTED_CODE_PAGE", QStringLiteral("1252"));
    QCOMPARE(Ansi::CodePage::system().number(), expected.toInt());
}

void TestCodePages::decode_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected"); // without the leading EF BB BF
    QTest::addColumn<int>("replaced");

    const int codePage = Ansi::CodePage::system().number();
    const auto row = [codePage](int rowCodePage, const char *name, const QByteArray &source,
                                const QByteArray &expected, int replaced) {
        if (rowCodePage == codePage)
            QTest::addRow("%d: %s", rowCodePage, name) << source << expected << replaced;
    };
    const auto bytes = [](const char *data, qsizetype size) {
        return QByteArray(data, size);
    };

    QTest::newRow("ASCII in any code page")
        << QByteArray("a<b>\r\nc") << QByteArray("a<b>\r\nc\r\n") << 0;
    row(1252, "letters and signs", "caf\xE9 \x80\x93", "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C\r\n",
        0);
    row(1252, "NUL characters kept", bytes("a\0\0b\0", 5), bytes("a\0\0b\0\r\n", 7), 0);

    row(1251, "Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2\n",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", 0);
    row(1251, "NUL characters kept", bytes("\xC0\0\0\xC1\0", 5),
        bytes("\xD0\x90\0\0\xD0\x91\0\r\n", 9), 0);

    row(932, "kana and kanji", "\x82\xA0\x93\xFA\x96\x7B",
        "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC\r\n", 0);
    row(932, "second byte 5C is no backslash", "\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA\r\n",
        0);
    row(932, "half-width katakana", "\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2\r\n", 0);
    row(932, "NUL characters kept", bytes("\x82\xA0\0\0\x82\xA2\0", 7),
        bytes("\xE3\x81\x82\0\0\xE3\x81\x84\0\r\n", 11), 0);
    row(932, "stray lead byte keeps the line break", "a\x82\nb<c>", "a\xEF\xBF\xBD\r\nb<c>\r\n", 1);
    row(932, "stray lead byte keeps a NUL", bytes("\x82\0z", 3), bytes("\xEF\xBF\xBD\0z\r\n", 7),
        1);
    row(932, "lead byte at the very end", "ab\x82", "ab\xEF\xBF\xBD\r\n", 1);
}

void TestCodePages::decode()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    QFETCH(int, replaced);

    const QByteArray whole = "\xEF\xBB\xBF" + expected;
    for (qsizetype inputBlock = 1; inputBlock <= source.size(); ++inputBlock) {
        QByteArray pieces;
        SettingsConverter converter(
            false, [&pieces](QByteArrayView piece) { pieces += piece; }, 3);
        for (qsizetype at = 0; at < source.size(); at += inputBlock)
            converter.feed(QByteArrayView(source).sliced(at, qMin(inputBlock, source.size() - at)));
        converter.finish();
        const QString blocks = QStringLiteral("blocks of %1: ").arg(inputBlock);
        QVERIFY2(pieces == whole, qPrintable(blocks + QString::fromLatin1(pieces.toHex(' '))));
        QCOMPARE(converter.report().replaced, qint64(replaced));
        QCOMPARE(
            converter.report().encoding,
            QStringLiteral("no mark, read as windows-%1").arg(Ansi::CodePage::system().number()));
    }
}

QTEST_GUILESS_MAIN(TestCodePages)
#include "TestCodePages.moc"
