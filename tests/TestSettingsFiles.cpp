/*
 * Tests the conversion of version 5 settings files to UTF-8 with a mark and CR LF line ends, first
 * as a function on bytes and then through the importers on real files. The byte tests feed
 * convertSettingsFile whole and in small blocks and compare every byte of the output. The file
 * tests write into a v5 folder, call runKind with scripted answers to its questions, and inspect
 * the v6 folder, the questions asked and any EFileError. init gives every test row a fresh pair of
 * folders, so no row sees what another left behind.
 */
#include "importrun/ImportRun.h"
#include "core/Files.h"
#include "importers/SettingsConverter.h"
#include "KindImport.h"
#include "ScriptedMessages.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace TestFiles;

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void convert_data();
    void convert();
    void largeFileIsLinear();
    void tagAcrossOutputPieces();

    void importers_data();
    void importers();
    void missingSourceIsSilent();
    void overwriteDeclinedTouchesNothing();
    void overwriteReplacesLongerFile();
    void entryAtDestinationIsReplaced_data();
    void entryAtDestinationIsReplaced();
    void errors_data();
    void errors();

private:
    // Paths as the importers build them: the folder, the system's delimiter, the name.
    QString v5(const QString &name) const
    {
        // The errors test puts this path into the expected messages, which are compared as exact
        // text, so the delimiter must be the one the importers use.
        return m_dir->filePath("v5") + Platform::pathDelimiter + name;
    }
    QString v6(const QString &name) const
    {
        return m_dir->filePath("v6") + Platform::pathDelimiter + name;
    }

    // Owns the folder of the current row; replacing it deletes the previous folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each data row as well as before each plain test.
void TestSettingsFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("v5");
    QDir(m_dir->path()).mkpath("v6");
}

void TestSettingsFiles::convert_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QByteArray>("expected"); // without the leading EF BB BF

    // A plain literal becomes a QByteArray only up to its first NUL, so rows with NULs inside pass
    // an explicit size. Some literals are split so that a hex escape does not swallow the letter
    // after it.
    const auto row = [](const char *name, QByteArray in, bool rename, QByteArray out) {
        QTest::newRow(name) << in << rename << out;
    };
    // Marks and encodings.
    row("empty", "", false, "");
    row("UTF-8 mark only", "\xEF\xBB\xBF", false, "");
    row("UTF-16 mark only", "\xFF\xFE", false, "");
    // A last line without a line end gets CR LF, whereas the empty inputs above have no line and
    // gain nothing.
    row("single letter", "a", false, "a\r\n");
    row("UTF-8 kept byte for byte", "\xEF\xBB\xBF<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x82\xA1</a>\r\n",
        false, "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x82\xA1</a>\r\n");
    row("UTF-16 LE",
        QByteArray("\xFF\xFE"
                   "a\0\xE9\0\n\0",
                   8),
        false, "a\xC3\xA9\r\n");
    row("UTF-16 BE", QByteArray("\xFE\xFF\0a\0\xE9\0\n", 8), false, "a\xC3\xA9\r\n");
    // The units are D83C and DCA1, low byte first. Together they give 0x10000 + 0x3C * 0x400 +
    // 0xA1 = U+1F0A1, four bytes in UTF-8.
    row("UTF-16 surrogate pair", QByteArray("\xFF\xFE\x3C\xD8\xA1\xDC", 6), false,
        "\xF0\x9F\x82\xA1\r\n");
    // Five bytes: the mark, one whole unit for a, and half a unit, which is dropped without a
    // U+FFFD.
    row("UTF-16 last odd byte ignored",
        QByteArray("\xFF\xFE"
                   "a\0b",
                   5),
        false, "a\r\n");
    row("UTF-16 lone surrogates",
        QByteArray("\xFF\xFE\x3C\xD8"
                   "a\0\xA1\xDC",
                   8),
        false,
        "\xEF\xBF\xBD"
        "a\xEF\xBF\xBD\r\n");
    // Without BF the mark is not complete, so both bytes are text in windows-1252: EF is U+00EF
    // and BB is U+00BB, each two bytes in UTF-8.
    row("incomplete mark is ANSI", "\xEF\xBB", false, "\xC3\xAF\xC2\xBB\r\n");
    row("ANSI e acute", "\xE9", false, "\xC3\xA9\r\n");
    // The encoding is never guessed from the content. With no mark, C3 and A9 are two characters,
    // although together they would be a valid UTF-8 e acute.
    row("ANSI even when valid UTF-8", "\xC3\xA9", false, "\xC3\x83\xC2\xA9\r\n");
    // 80 is the euro sign in windows-1252. 81 and 9D have no character there and pass through as
    // U+0081 and U+009D instead of being replaced.
    row("ANSI euro and unassigned", "\x80\x81\x9D\xFF", false,
        "\xE2\x82\xAC\xC2\x81\xC2\x9D\xC3\xBF\r\n");
    row("invalid UTF-8 becomes U+FFFD",
        "\xEF\xBB\xBF"
        "a\xFF"
        "b\xE2\x82"
        "c\xED\xA0\x80",
        false,
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"
        "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
    row("truncated UTF-8 at the end",
        "\xEF\xBB\xBF"
        "a\xF0\x9F\x82",
        false, "a\xEF\xBF\xBD\r\n");
    row("NUL is an ordinary character",
        QByteArray("\xEF\xBB\xBF"
                   "a\0b\n",
                   7),
        false, QByteArray("a\0b\r\n", 5));
    // Line ends.
    row("CR LF, last empty line stays", "a\r\n\r\n", false, "a\r\n\r\n");
    row("LF becomes CR LF", "a\nb\n", false, "a\r\nb\r\n");
    row("lone CR ends a line", "a\rb", false, "a\r\nb\r\n");
    row("LF CR is two breaks", "a\n\rb", false, "a\r\n\r\nb\r\n");
    // The first CR is a break of its own, and only the second joins the LF, so an empty line lies
    // between a and b.
    row("CR CR LF", "a\r\r\nb", false, "a\r\n\r\nb\r\n");
    // BreakLevels.
    row("tags renamed", "<BreakLevels>5</BreakLevels>", true,
        "<BreakInterval>5</BreakInterval>\r\n");
    row("two elements on a line", " <BreakLevels>1</BreakLevels><BreakLevels>2</BreakLevels>", true,
        " <BreakInterval>1</BreakInterval><BreakInterval>2</BreakInterval>\r\n");
    // Only the exact tags <BreakLevels> and </BreakLevels> are renamed; another case, a
    // self-closing tag or an attribute leaves the text as it was.
    row("other forms stay", "<breaklevels>5</breaklevels><BreakLevels/><BreakLevels a=\"1\">", true,
        "<breaklevels>5</breaklevels><BreakLevels/><BreakLevels a=\"1\">\r\n");
    row("tag broken over lines stays", "<BreakLevels\n>", true, "<BreakLevels\r\n>\r\n");
    // The first start fails at the second "<", and that same character must be tried again as a
    // start, or the complete tag behind it would be missed.
    row("overlapping start", "<BreakLevels<BreakLevels>", true, "<BreakLevels<BreakInterval>\r\n");
    row("only in Tournaments", "<BreakLevels>5</BreakLevels>", false,
        "<BreakLevels>5</BreakLevels>\r\n");
    // The size is 30: 2 bytes of mark and 14 characters of 2 bytes. The tag is matched on the
    // decoded text, not on the source bytes.
    row("renamed in UTF-16", QByteArray("\xFF\xFE<\0/\0B\0r\0e\0a\0k\0L\0e\0v\0e\0l\0s\0>\0", 30),
        true, "</BreakInterval>\r\n");
}

void TestSettingsFiles::convert()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, rename);
    QFETCH(QByteArray, expected);
    QCOMPARE(convertSettingsFile(source, rename), QByteArray("\xEF\xBB\xBF") + expected);
    // Read and written in small blocks, so that every mark, sequence, surrogate pair, CR LF and
    // tag of the row is split somewhere: the same bytes.
    for (const qsizetype inputBlock : {1, 2, 3, 5}) {
        // Twelve combinations per row. With one byte in and one byte out, every possible split
        // occurs; the other sizes shift where the cuts fall and leave some sequences whole.
        for (const qsizetype outputBlock : {1, 4, 17}) {
            QByteArray pieces;
            convertSettingsFile(
                source, rename, [&pieces](QByteArrayView piece) { pieces.append(piece); },
                inputBlock, outputBlock);
            QVERIFY2(
                pieces == "\xEF\xBB\xBF" + expected,
                qPrintable(QString("blocks of %1 in, %2 out").arg(inputBlock).arg(outputBlock)));
        }
    }
}

void TestSettingsFiles::largeFileIsLinear()
{
    // A million short lines with tags to rename: a quadratic step would not finish.
    QByteArray source = QByteArray("\xEF\xBB\xBF");
    source += QByteArray("<BreakLevels>9</BreakLevels>\n").repeated(1 << 20);
    const QByteArray converted = convertSettingsFile(source, true);
    // Each output line has 15 + 1 + 16 + 2 = 34 bytes; the - 1 removes the literal's NUL. With
    // 1048576 lines and the 3-byte mark the total is 35651587.
    QCOMPARE(converted.size(),
             3 + (1 << 20) * qsizetype(sizeof "<BreakInterval>9</BreakInterval>\r\n" - 1));
    QVERIFY(converted.endsWith("<BreakInterval>9</BreakInterval>\r\n"));
}

void TestSettingsFiles::tagAcrossOutputPieces()
{
    // The output leaves in pieces of about a mebibyte: a tag, a multi-byte character or a line end
    // near the edge of a piece must come out as anywhere else.
    for (qsizetype filler = (1 << 20) - 48; filler <= (1 << 20) + 8; ++filler) {
        const QByteArray head(filler, 'a');
        const QByteArray source = head + "\xC3\xA9<BreakLevels>\r\n</BreakLevels>";
        const QByteArray expected
            = "\xEF\xBB\xBF" + head + "\xC3\xA9<BreakInterval>\r\n</BreakInterval>\r\n";
        QByteArray pieces;
        // The mark is added here so that C3 A9 is read as one character; without it the source
        // would count as ANSI and give two. An empty piece is a failure too, even if the joined
        // bytes are right.
        convertSettingsFile("\xEF\xBB\xBF" + source, true, [&pieces](QByteArrayView piece) {
            QVERIFY(!piece.isEmpty());
            pieces.append(piece);
        });
        QVERIFY2(pieces == expected, qPrintable(QString::number(filler)));
    }
}

// Lets Importer serve as a column type; it has to stand before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Importer)

void TestSettingsFiles::importers_data()
{
    QTest::addColumn<Importer>("importer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("renames");

    QTest::newRow("ring") << kind("ring") << "RingGames.xml" << false;
    QTest::newRow("tournaments") << kind("tournaments") << "Tournaments.xml" << true;
    QTest::newRow("buddy") << kind("buddy") << "BuddyLists.xml" << false;
    QTest::newRow("blacklist") << kind("blacklist") << "Blacklist.xml" << false;
}

void TestSettingsFiles::importers()
{
    QFETCH(Importer, importer);
    QFETCH(QString, fileName);
    QFETCH(bool, renames);

    // The same tags are in all four sources, so the test also shows that only the tournaments
    // importer renames them.
    writeFile(v5(fileName), "<x>\n<BreakLevels>5</BreakLevels>\n</x>");
    ScriptedMessages messages;
    // A trailing delimiter on the folders is not doubled.
    QVERIFY(runKind(importer, m_dir->filePath("v5") + Platform::pathDelimiter,
                    m_dir->filePath("v6"), messages));
    const QByteArray tag
        = renames ? "<BreakInterval>5</BreakInterval>" : "<BreakLevels>5</BreakLevels>";
    QCOMPARE(readFile(v6(fileName)), "\xEF\xBB\xBF<x>\r\n" + tag + "\r\n</x>\r\n");
    QVERIFY(messages.boxes.isEmpty());

    // The first run has created the destination, so this one has to ask. With the box list empty
    // until now, exactly one question is expected.
    messages.answers = {MessageResult::Yes};
    QVERIFY(runKind(importer, m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QCOMPARE(messages.boxes, QStringList("Warning: WARNING: " + fileName
                                         + " file already exists in destination folder. Do you "
                                           "want to overwrite it?"));
}

void TestSettingsFiles::missingSourceIsSilent()
{
    // Other special entries, such as a FIFO or socket, raise an error as errors_data shows; a
    // folder is treated as if there were no source. The folder in v6 proves that no question is
    // asked before the source is found.
    QDir().mkpath(v5("RingGames.xml")); // a folder of that name does not count
    QDir().mkpath(v6("RingGames.xml"));
    ScriptedMessages messages;
    QVERIFY(!runKind(kind("ring"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QVERIFY(!runKind(kind("tournaments"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QVERIFY(messages.boxes.isEmpty());
}

void TestSettingsFiles::overwriteDeclinedTouchesNothing()
{
    writeFile(v5("Blacklist.xml"), "new");
    writeFile(v6("Blacklist.xml"), "old bytes");
    ScriptedMessages messages;
    messages.answers = {MessageResult::No};
    QVERIFY(!runKind(kind("blacklist"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QCOMPARE(messages.boxes.size(), 1);
    QCOMPARE(readFile(v6("Blacklist.xml")), QByteArray("old bytes"));
}

void TestSettingsFiles::overwriteReplacesLongerFile()
{
    writeFile(v5("BuddyLists.xml"), "ab");
    // The new content is only 7 bytes: mark, ab, CR LF. Writing over the old file without
    // shortening it would leave 4993 bytes of x behind.
    writeFile(v6("BuddyLists.xml"), QByteArray(5000, 'x'));
    ScriptedMessages messages;
    messages.answers = {MessageResult::Yes};
    QVERIFY(runKind(kind("buddy"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QCOMPARE(readFile(v6("BuddyLists.xml")), QByteArray("\xEF\xBB\xBF"
                                                        "ab\r\n"));
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would also
    // be noticed.
    QCOMPARE(QDir(m_dir->filePath("v6"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList("BuddyLists.xml")); // no temporary left
}

// Whatever entry is at the destination, the operator is asked, and Yes replaces the entry itself:
// a link is never written through, so neither its target nor the version 5 file changes.
void TestSettingsFiles::entryAtDestinationIsReplaced_data()
{
    QTest::addColumn<QString>("entry");

    QTest::newRow("symbolic link to the source") << "symlink to source";
    QTest::newRow("hard link to the source") << "hard link to source";
    QTest::newRow("symbolic link elsewhere") << "symlink elsewhere";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("link to /dev/null") << "devnull";
    QTest::newRow("FIFO") << "fifo";
}

void TestSettingsFiles::entryAtDestinationIsReplaced()
{
    QFETCH(QString, entry);
    const QByteArray source = "<r>caf\xE9</r>\n"; // windows-1252: the conversion changes bytes
    writeFile(v5("RingGames.xml"), source);
    // Exists in every row, though only one links to it, so that the other rows can show it was
    // left alone.
    writeFile(m_dir->filePath("elsewhere.xml"), "elsewhere");
    const QString dest = v6("RingGames.xml");
    if (entry == "fifo")
        POSIX_ONLY("a FIFO");
    else if (entry == "devnull")
        POSIX_ONLY("/dev/null");
    else
        POSIX_ONLY("POSIX links (QFile::link makes a shortcut file on Windows)");
    if (entry == "symlink to source")
        QVERIFY(QFile::link(v5("RingGames.xml"), dest));
    else if (entry == "hard link to source")
        QVERIFY(makeHardLink(v5("RingGames.xml"), dest));
    else if (entry == "symlink elsewhere")
        QVERIFY(QFile::link(m_dir->filePath("elsewhere.xml"), dest));
    else if (entry == "dangling")
        QVERIFY(QFile::link(m_dir->filePath("nowhere/target.xml"), dest));
    else if (entry == "devnull")
        QVERIFY(QFile::link("/dev/null", dest));
    else
        QVERIFY(makeFifo(dest));

    ScriptedMessages messages;
    // A refusal comes first and the entry must still be there for the second run. The dangling
    // link is asked about as well, though an existence test that follows links would report
    // nothing there.
    messages.answers = {MessageResult::No};
    QVERIFY(!runKind(kind("ring"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    QCOMPARE(messages.boxes.size(), 1);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("nowhere")));

    messages.answers = {MessageResult::Yes};
    QVERIFY(runKind(kind("ring"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages));
    // A link to a file elsewhere stays, and that file is replaced whole; any other entry is
    // replaced itself, and a link into the version 5 folder never leads a write there.
    QCOMPARE(QFileInfo(dest).isSymLink(), entry == "symlink elsewhere");
    // Shows that the entry really gave way: had the text gone to /dev/null, reading it back would
    // give nothing.
    QCOMPARE(readFile(dest), QByteArray("\xEF\xBB\xBF<r>caf\xC3\xA9</r>\r\n"));
    // A hard link shares its data with the source, so writing into the destination in place would
    // change both. The conversion alters E9 and the line end, which makes such a write visible
    // here.
    QCOMPARE(readFile(v5("RingGames.xml")), source);
    if (entry != "symlink elsewhere")
        QCOMPARE(readFile(m_dir->filePath("elsewhere.xml")), QByteArray("elsewhere"));
    // Following the dangling link would have meant creating its missing folder.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("nowhere")));
}

void TestSettingsFiles::errors_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");

    // $V5 and $V6 stand for the full paths, which exist only once init has made the folder;
    // errors() fills them in.
    const QString notRegular = "Cannot open file \"$V5\". Not a regular file.";
    QTest::newRow("source is a socket") << "socket" << notRegular;
    QTest::newRow("source is a FIFO") << "fifo" << notRegular;
    QTest::newRow("source links to a FIFO") << "link to fifo" << notRegular;
    QTest::newRow("source links to a device") << "link to device" << notRegular;
    // The source is a link to the very file the import is about to replace, so going on would
    // destroy the only copy of the settings.
    QTest::newRow("source links to its own target")
        << "link to target"
        << "Cannot import \"$V5\": it is a link to \"$V6\", which the import would replace. Copy "
           "the version 5 file there first.";
#ifdef Q_OS_WIN
    // Windows refuses a folder opened as a file as access denied, in words that vary ("*": the
    // rest is not compared).
    const QString isFolder = "Cannot create file \"$V6\". *";
#else
    const QString isFolder = "Cannot create file \"$V6\". Is a directory";
#endif
    QTest::newRow("destination is a folder") << "folder" << isFolder;
    // The full disk is imitated by a limit on file size, which is why the system's text is "File
    // too large" and not one about free space.
    QTest::newRow("disk full") << "full"
                               << "Stream write error in file \"$V6\". File too large";
}

// Each error leaves the importer before the old destination changes, and leaves no temporary.
void TestSettingsFiles::errors()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);

    const QByteArray old = "<old/>";
    // In the folder row the name must stay free, because the folder is created under it below.
    if (setup != "folder")
        writeFile(v6("RingGames.xml"), old);
    if (setup == "socket" || setup == "fifo" || setup == "link to fifo")
        POSIX_ONLY("a Unix socket or FIFO");
    else if (setup == "link to device" || setup == "link to target")
        POSIX_ONLY("POSIX links (QFile::link makes a shortcut file on Windows)");
    else if (setup == "full")
        POSIX_ONLY("a file size limit (RLIMIT_FSIZE) to fill the disk");
    if (setup == "socket") {
        // The address of a Unix socket has room for a short path only, and the temporary folder's
        // path may exceed it; that says nothing about the importer, so the row is skipped.
        if (!makeSocket(v5("RingGames.xml")))
            QSKIP("temporary path too long for a socket");
    } else if (setup == "fifo") {
        QVERIFY(makeFifo(v5("RingGames.xml")));
    } else if (setup == "link to fifo") {
        // Nothing ever writes to this FIFO, so an ordinary open for reading would wait forever.
        // The importer has to look at what the link leads to first.
        QVERIFY(makeFifo(m_dir->filePath("fifo")));
        QVERIFY(QFile::link(m_dir->filePath("fifo"), v5("RingGames.xml")));
    } else if (setup == "link to device") {
        // /dev/zero never ends, so an importer that simply read its source would not finish.
        QVERIFY(QFile::link("/dev/zero", v5("RingGames.xml")));
    } else if (setup == "link to target") {
        QVERIFY(QFile::link(v6("RingGames.xml"), v5("RingGames.xml")));
    } else {
        // One line of 100000 letters becomes 100005 bytes with the mark and CR LF, twice the 50000
        // allowed in the full row, so the write fails partway.
        writeFile(v5("RingGames.xml"), QByteArray(100000, 'a'));
        if (setup == "folder")
            QDir().mkpath(v6("RingGames.xml"));
    }

    ScriptedMessages messages;
    // Yes is scripted for every row, so a declined overwrite cannot be the reason that no error
    // comes.
    messages.answers = {MessageResult::Yes};
    try {
        // Declared inside the try block so that it is destroyed before the handler runs, ahead of
        // the file checks that follow.
        std::unique_ptr<FileSizeLimit> limit;
        if (setup == "full")
            limit = std::make_unique<FileSizeLimit>(50000);
        runKind(kind("ring"), m_dir->filePath("v5"), m_dir->filePath("v6"), messages);
        QFAIL("no error raised");
    } catch (const EFileError &error) {
        message.replace("$V5", v5("RingGames.xml")).replace("$V6", v6("RingGames.xml"));
        // Everything before the star is compared as a prefix; chopped(1) drops the star itself.
        if (message.endsWith(u'*'))
            QVERIFY2(error.message().startsWith(message.chopped(1)), qPrintable(error.message()));
        else
            QCOMPARE(error.message(), message);
    }
    if (setup != "folder")
        QCOMPARE(readFile(v6("RingGames.xml")), old);
    // The single entry is the old file, or in the folder row the folder itself; a half-written
    // temporary would show up as a second one.
    QCOMPARE(QDir(m_dir->filePath("v6"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList("RingGames.xml"));
}

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "TestSettingsFiles.moc"
