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
#include <QPlainTextEdit>
#include <QPushButton>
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
    box->button(QMessageBox::Ok)->click();
    QVERIFY(!box->isVisible());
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

    QTest::newRow("text") << "r.txt"
                          << "text" << QStringList();
    QTest::newRow("JSON") << "r.json"
                          << "json" << QStringList();
    QTest::newRow("JSON in capitals") << "R.JSON"
                                      << "json" << QStringList();
    QTest::newRow("cancelled") << ""
                               << "" << QStringList();
    QTest::newRow("missing folder")
        << "none/r.txt"
        << "" << QStringList("Error: Cannot create file \"$T/none/r.txt\". " + noFolder + ".");
}

void TestReportView::saveReport()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QStringList, boxes);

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
    QFile::remove(config + "/QtProject.conf");
    const QStringList before = QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QString directory;
    QStringList filters;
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
