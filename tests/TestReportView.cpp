#include "gui/MessageBoxes.h"
#include "gui/ReportView.h"
#include "report/RunReport.h"
#include "report/ReportWriter.h"
#include "importrun/ImportRun.h"
#include "core/Files.h"
#include "DbFixtures.h"
#include "ScriptedMessages.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// The report behind the summary: reached from the box, whole, and saved as --report saves it.
class TestReportView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showDetailsOpensTheWholeReport();
    void opensAtWhatMatters_data();
    void opensAtWhatMatters();
    void findAndBothEnds();
    void saveReport_data();
    void saveReport();
    void saveDialog();

private:
    QTemporaryDir m_dir;
    ImportReport m_report; // of a real run with 30 changed values in one table
};

void TestReportView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true); // the user's real settings stay untouched
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath("v5");
    QDir(m_dir.path()).mkpath("v6");
    // Every value a BLOB: each is read as text, and each is a changed value in the report.
    DbFixtures::createDatabase(
        m_dir.filePath("v5/System.db"),
        "CREATE TABLE Settings (Property, Value);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
        "INSERT INTO Settings SELECT 'Key' || i, x'41' FROM n;");
    ScriptedMessages messages;
    ImportKindSet system;
    system.set(kindIndex(*kindNamed(QStringLiteral("system"))));
    runImport({m_dir.filePath("v5"), m_dir.filePath("v6"), system}, messages, m_report);
    QCOMPARE(messages.boxes,
             QStringList("Information: System settings imported: 30 values changed on the way to "
                         "text (unreadable characters replaced by U+FFFD, or binary data read as "
                         "text), see details\r\n"));
}

void TestReportView::showDetailsOpensTheWholeReport()
{
    const auto box = makeMessageBox(
        {BoxKind::Information, "Information", "System settings imported\r\n", false, &m_report});
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->windowTitle(), QString("Information"));
    QCOMPARE(box->text(), QString("System settings imported\n"));
    QCOMPARE(box->detailedText(), QString()); // not the small pane of the box itself
    auto *details = box->findChild<QPushButton *>("showDetails");
    QVERIFY(details);
    QCOMPARE(details->text(), QString("Show Details..."));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));

    QTest::mouseClick(details, Qt::LeftButton);
    QVERIFY(box->isVisible()); // the summary stays
    auto *view = box->findChild<ReportView *>();
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    const QString text = view->text()->toPlainText();
    QCOMPARE(text, reportText(m_report, ReportView::listLimit));
    // Every list whole, where the summary's pane used to stop at 20.
    QCOMPARE(text.count("): column Value: BLOB read as text\n"), 30);
    QVERIFY(
        text.contains("\n        rowid 30 (Property=Key30): column Value: BLOB read as text\n"));
    QVERIFY(QFontInfo(view->text()->font()).fixedPitch());
    QVERIFY(view->isSizeGripEnabled());
    QVERIFY(view->minimumSize() != view->maximumSize());
    QVERIFY(view->text()->isReadOnly());

    view->close();
    QVERIFY(box->isVisible());
    // Enter in the summary is OK again, not a second look at the report.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    QCOMPARE(box->focusWidget(), box->button(QMessageBox::Ok));
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    QVERIFY(!box->isVisible());
    for (const ReportView *shown : box->findChildren<ReportView *>())
        QVERIFY(!shown->isVisible()); // the one closed, waiting to be deleted
}

namespace {

// A run whose System.db left many rows out by rule, which needs no look, whose Language.db skipped
// a row after leaving others out, and whose Accounts.db left more out.
void fillReport(ImportReport &report, int leftOutBeforeSkip)
{
    report.ended = RunEnd::Completed;
    for (const char *file : {"System.db", "Language.db", "Accounts.db"}) {
        KindReport &kind = report.kinds.emplace_back();
        kind.fileName = file;
        kind.milliseconds = 5;
        kind.result.outcome = KindOutcome::Imported;
        kind.result.isDatabase = true;
        TableReport &table = kind.result.tables.emplace_back();
        table.name = table.sourceTable = "Settings";
        table.rowFacts.setColumns({"Property"}, {"Property", "Value"});
        table.skippedRows.setColumns({"Property"}, {"Property", "Value"});
        const bool language = report.kinds.size() == 2;
        const int leftOut = !language ? 300 : leftOutBeforeSkip;
        for (int i = 1; i <= leftOut; ++i) {
            const QByteArray name = "Name" + QByteArray::number(i);
            const QByteArrayView key[] = {name};
            const ValueBytes values[] = {{ValueType::Text, name}, {ValueType::Text, "1"}};
            table.rowFacts.append({RowFact::Kind::LeftOut, i, i}, key, {}, values);
        }
        if (language) {
            const QByteArrayView key[] = {"Port"};
            const ValueBytes values[] = {{ValueType::Text, "Port"}, {ValueType::Text, "2"}};
            table.skippedRows.append({RowFact::Kind::Skipped, 500, 500, 1, 1}, key, {}, values);
            table.skipped = 1;
        }
    }
}

} // namespace

// The view opens at the row skipped, which the summary warned of, not at the top of hundreds of
// harmless lines: under its kind's heading where both fit, else under the lines just before it.
void TestReportView::opensAtWhatMatters_data()
{
    QTest::addColumn<int>("leftOut"); // rows Language.db left out before the one it skipped
    QTest::addColumn<QString>("top"); // the first line in view
    QTest::newRow("heading in view") << 0 << "Language.db: imported (5 ms)";
    QTest::newRow("heading far above")
        << 100 << "        rowid 100 (Property=Name100): left out by rule";
}

void TestReportView::opensAtWhatMatters()
{
    QFETCH(int, leftOut);
    QFETCH(QString, top);
    ImportReport report;
    fillReport(report, leftOut);
    ReportView view(report);
    view.resize(800, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QTextCursor cursor = view.text()->textCursor();
    QCOMPARE(cursor.block().text(),
             "        rowid 500 (Property=Port): skipped, its key taken by rowid 1");
    const QScrollBar *scroll = view.text()->verticalScrollBar();
    QVERIFY(scroll->value() > 600); // past System.db's rows
    QCOMPARE(view.text()->document()->findBlockByNumber(scroll->value()).text(), top);
}

// Ctrl+F finds as it is typed; Enter and F3 find the next, Shift with either the one before, going
// round; Esc closes the find bar and leaves the view open. Ctrl+Home and Ctrl+End go to the ends.
void TestReportView::findAndBothEnds()
{
    ImportReport report;
    fillReport(report, 2);
    ReportView view(report);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QVERIFY(view.findBar()->isHidden());
    const auto line = [&view] {
        return view.text()->textCursor().block().text();
    };
    // The file whose lines the cursor is in.
    const auto file = [&view] {
        for (QTextBlock block = view.text()->textCursor().block(); block.isValid();
             block = block.previous()) {
            if (!block.text().isEmpty() && !block.text().startsWith(' '))
                return block.text().section(':', 0, 0);
        }
        return QString();
    };

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(view.findBar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), view.findField());
    // From where the view opened, at Language.db's row skipped.
    QTest::keyClicks(view.findField(), "name2)");
    QCOMPARE(view.text()->textCursor().selectedText(), "Name2)");
    QCOMPARE(line(), "        rowid 2 (Property=Name2): left out by rule");
    QCOMPARE(file(), "Accounts.db");
    QTest::keyClick(view.findField(), Qt::Key_Return);
    QCOMPARE(line(), "        rowid 2 (Property=Name2): left out by rule");
    QCOMPARE(file(), "System.db"); // round
    QTest::keyClick(view.findField(), Qt::Key_F3);
    QCOMPARE(file(), "Language.db");
    QTest::keyClick(view.findField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(file(), "System.db");
    QTest::keyClick(view.findField(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(file(), "Accounts.db"); // round the other way
    QCOMPARE(view.findNote()->text(), QString());

    const int at = view.text()->textCursor().position();
    QTest::keyClicks(view.findField(), "x");
    QCOMPARE(view.findNote()->text(), "Not found");
    QCOMPARE(view.text()->textCursor().selectionStart(), at - 6); // still on the last found
    QTest::keyClick(view.findField(), Qt::Key_Escape);
    QVERIFY(view.isVisible());
    QVERIFY(view.findBar()->isHidden());
    QCOMPARE(QApplication::focusWidget(), view.text());

    const int last = view.text()->document()->blockCount() - 1;
    QTest::keyClick(view.text(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.text()->textCursor().blockNumber(), last);
    // In view, whatever part of a line the last page shows of the one before.
    QVERIFY(view.text()->viewport()->rect().contains(view.text()->cursorRect()));
    QVERIFY(view.text()->verticalScrollBar()->value() > 1000);
    QTest::keyClick(view.text(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.text()->textCursor().position(), 0);
    QCOMPARE(view.text()->verticalScrollBar()->value(), 0);
}

void TestReportView::saveReport_data()
{
#ifdef Q_OS_WIN
    const QString noFolder = Platform::systemErrorText(ERROR_PATH_NOT_FOUND);
#else
    const QString noFolder = "No such file or directory";
#endif
    QTest::addColumn<QString>("name"); // in the temporary folder; empty: cancelled
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("said"); // under the report; $T: the folder

    QTest::newRow("text") << "r.txt"
                          << "text" << QStringList() << "Saved as $T/r.txt";
    QTest::newRow("JSON") << "r.json"
                          << "json" << QStringList() << "Saved as $T/r.json";
    QTest::newRow("JSON in capitals") << "R.JSON"
                                      << "json" << QStringList() << "Saved as $T/R.JSON";
    QTest::newRow("cancelled") << ""
                               << "" << QStringList() << "";
    QTest::newRow("missing folder")
        << "none/r.txt"
        << "" << QStringList("Error: Cannot create file \"$T/none/r.txt\". " + noFolder + ".")
        << "";
}

void TestReportView::saveReport()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QStringList, boxes);
    QFETCH(QString, said);

    QTemporaryDir folder;
    const QString path = name.isEmpty() ? QString() : folder.filePath(name);
    ReportView view(m_report);
    view.setFileChooser([&](QWidget *) { return path; });
    QStringList shown;
    view.setBoxPresenter([&](const BoxContent &content) {
        shown << content.title + ": " + content.text;
        return MessageResult::Ok;
    });
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);

    for (QString &box : boxes)
        box.replace("$T", folder.path());
    QCOMPARE(shown, boxes);
    // Where it went, in full.
    QCOMPARE(view.savedNote()->isHidden(), said.isEmpty());
    if (!said.isEmpty())
        QCOMPARE(view.savedNote()->text(),
                 said.replace("$T", QDir::toNativeSeparators(folder.path()))
                     .replace('/', QDir::separator()));
    if (format.isEmpty()) {
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        return;
    }
    // The file --report writes: the whole report, as text or as JSON.
    const QByteArray bytes = TestFiles::readFile(path);
    if (format == "text") {
        QByteArray expected = reportText(m_report).toUtf8();
#ifdef Q_OS_WIN
        // A Windows text file: a byte order mark, every line ended by CR LF.
        expected = "\xEF\xBB\xBF" + expected.replace("\n", "\r\n");
#endif
        QCOMPARE(bytes, expected);
    } else {
        QByteArray expected;
        writeReportJson(m_report, [&expected](QByteArrayView piece) { expected += piece; });
        const QJsonObject json = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(json, QJsonDocument::fromJson(expected).object());
        QCOMPARE(json["kinds"].toArray()[0].toObject()["outcome"].toString(), QString("imported"));
    }
}

// Qt's own dialog: it opens in the home folder, offers text and JSON, and stores nothing.
void TestReportView::saveDialog()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Qt's file dialog can store its state in this file. It is removed before the listing is
    // taken, so that writing it again shows up as a new entry. Test mode keeps this location apart
    // from the user's own.
    QFile::remove(config + "/QtProject.conf");
    const QStringList before = QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QString directory;
    QStringList filters;
    // The timer must be set before the call below, which does not return while the dialog is open.
    // It fires in the dialog's own event loop, notes what the dialog shows and rejects it; the
    // empty path returned is the result of that rejection.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        directory = dialog->directory().path();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    QCOMPARE(chooseReportFile(nullptr), QString());
    QCOMPARE(directory, QDir::homePath());
    QCOMPARE(filters, QStringList({"Text (*.txt)", "JSON (*.json)"}));
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

QTEST_MAIN(TestReportView)
#include "TestReportView.moc"
