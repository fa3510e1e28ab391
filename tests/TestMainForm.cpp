/*
 * Drives the import utility's main window through real clicks and key presses and checks its
 * controls, message boxes, status bar and the files a run leaves behind. Test functions that have
 * a partner ending in _data run once for each row that partner adds, and init() gives every such
 * run an empty settings store and a new temporary folder with v5 and v6 in it. Each form gets the
 * presenter made by recorder(), which writes boxes into m_boxes and takes the replies from
 * m_answers, so a test queues its answers before it starts a run. An import goes on after the
 * click on Import has returned, so tests wait with runEnded() before they look at results, and
 * those that watch a run poll it from a timer or wait for its status text.
 */
#include "gui/MainForm.h"
#include "gui/ImportWorker.h"
#include "core/Files.h"
#include "core/Shell.h"
#include "report/RunReport.h"
#include "report/ReportWriter.h"
#include "DbFixtures.h"
#include "PosixFiles.h"
#include "TestFiles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Needed because these two types are columns of data tables: the icon in messageBoxes_data and the
// result in closeDuringImport_data. The declarations have to stand at file scope, before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(MessageResult)

// A kind's check box, by its object name.
static QCheckBox *checkBox(const TMainForm &form, const char *name)
{
    // Looked up by object name, so a renamed check box in the window is noticed only here, at run
    // time.
    auto *box = form.findChild<QCheckBox *>(QLatin1String(name));
    // An assertion and not QVERIFY, because QVERIFY leaves the function with a plain return, which
    // a function that returns a pointer cannot have.
    Q_ASSERT(box);
    return box;
}

// The real window, offscreen; every box is recorded instead of shown.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before everything else, and init() before each test
    // function and again before each of its data rows.
    void initTestCase();
    void init();

    void controls_data();
    void controls();
    void windowAtStart();
    void fitsTheScreen();
    void tabOrderAndFocus();
    void accessibleNames_data();
    void accessibleNames();
    void proposals_data();
    void proposals();
    void proposalWrittenByHand_data();
    void proposalWrittenByHand();
    void registryValues_data();
    void registryValues();
    void browse_data();
    void browse();
    void folderPickerStoresNothing();
    void endings_data();
    void endings();
    void foldersFromHome_data();
    void foldersFromHome();
    void enterAndEscDoNothing();
    void keysOnFocusedButtons_data();
    void keysOnFocusedButtons();
    void focusAfterImport_data();
    void focusAfterImport();
    void closeEndsProgram();
    void messageBoxes_data();
    void messageBoxes();
    void longImportKeepsWindowAnswering();
    void progressTextFitsBesideTheBar();
    void closeDuringImport_data();
    void closeDuringImport();
    void stopQuestionOutlivedByTheRun_data();
    void stopQuestionOutlivedByTheRun();
    void windowDestroyedDuringImport();

private:
    // The maker's store of settings: the key "Software\Quillmoor" of the current user on Windows,
    // a settings folder elsewhere.
    static bool vendorStoreExists()
    {
#ifdef Q_OS_WIN
        // Asks the parent key for the names of its children, so the check does not have to open
        // the key it asks about.
        return QSettings("HKEY_CURRENT_USER\\Software", QSettings::NativeFormat)
            .childGroups()
            .contains("Quillmoor");
#else
        // The folder alone counts. It may be empty, as when the window has created it but no value
        // was ever stored.
        return QFileInfo(configFolder()).isDir();
#endif
    }
    static void removeVendorStore()
    {
#ifdef Q_OS_WIN
        // Removing a group name from QSettings also removes the values and groups beneath it, so
        // the stores of both versions go with it.
        QSettings("HKEY_CURRENT_USER\\Software", QSettings::NativeFormat).remove("Quillmoor");
#else
        // A folder that is not there is no error, so this also works before the first test has
        // stored anything.
        QDir(configFolder()).removeRecursively();
#endif
    }
    static bool applicationStoreExists(const QString &application)
    {
#ifdef Q_OS_WIN
        // One level below the vendor's key, where each version of the program has a key of its
        // own.
        return QSettings("HKEY_CURRENT_USER\\Software\\Quillmoor", QSettings::NativeFormat)
            .childGroups()
            .contains(application);
#else
        // Outside Windows the native format is one .conf file per application in the vendor's
        // folder.
        return QFileInfo::exists(configFolder() + "/" + application + ".conf");
#endif
    }
    static QString configFolder()
    {
        // The location follows the test mode set in initTestCase(). folderPickerStoresNothing
        // checks that QSettings arrives at the same folder, which the helpers above depend on.
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               + "/Quillmoor";
    }

    // Records every box instead of showing it.
    BoxPresenter recorder()
    {
        // The lambda captures this, so a form made with it must not outlive the test object. The
        // order inside matters: the box is recorded first, then the hook runs, and only then is
        // the answer taken, so a hook can act while the question is still open.
        return [this](const BoxContent &content) {
            m_boxes << content.title + ": " + content.text
                           + (content.noByDefault ? " [No by default]" : "");
            // Overwritten by every box, so a box without a report empties it and the text always
            // belongs to the last box.
            m_details = content.report ? reportText(*content.report) : QString();
            // Builds the real box without showing it, so the recorded icon is the one an operator
            // would see and not one worked out from the kind.
            m_icon = makeMessageBox(content)->icon();
            if (m_atQuestion && content.kind == BoxKind::Warning)
                std::exchange(m_atQuestion, nullptr)();
            // Only these two kinds use up an answer. An information or error box between two
            // questions leaves the queue as it was, so m_answers lists replies to questions alone.
            if (content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation)
                return m_answers.isEmpty() ? MessageResult::No : m_answers.takeFirst();
            return MessageResult::Ok;
        };
    }

    // Waits, with a deadline, until the run started by Import has ended and shown its boxes.
    static bool runEnded(const TMainForm &form)
    {
        // Serves events while it waits, which the window needs to learn of the run's end. It
        // returns true at once when no run was started, and false after 60 seconds, so callers
        // wrap it in QVERIFY.
        return QTest::qWaitFor([&form] { return !form.isImporting(); }, 60000);
    }

    // Ticks only Player notes, and puts a version 5 PlayerNotes.db beside an older version 6 one;
    // the new one takes long enough to build for the window to be watched during the run.
    void prepareLongImport(TMainForm &form)
    {
        // The recursive query yields i from 1 to 400000, which makes the largest rowid 400000; the
        // row totals and percentages in longImportKeepsWindowAnswering rely on that number.
        // Subjects such as S1 and S2 never repeat, so no two notes share author and subject. Each
        // note is 100 characters long, which makes the copy slower.
        DbFixtures::createDatabase(
            m_dir->filePath("v5/PlayerNotes.db"),
            "CREATE TABLE Notes (Author, Subject, Color, Chat, Note);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
            "INSERT INTO Notes SELECT 'A' || (i % 1000), 'S' || i, 255, 'Yes', "
            "printf('%.100c', 'n') FROM n;");
        // With a target already there the run asks the overwrite question, so the tests that use
        // this helper queue one Yes for it. The single row marks the old copy and differs from
        // what an import would write.
        DbFixtures::createDatabase(m_dir->filePath("v6/PlayerNotes.db"),
                                   "CREATE TABLE Notes (Author, Subject);"
                                   "INSERT INTO Notes VALUES ('earlier', 'run')");
        form.DF5Edit->setText(m_dir->filePath("v5"));
        form.DF6Edit->setText(m_dir->filePath("v6"));
        // Sets every box rather than just the wanted one, because all of them are ticked when the
        // window opens.
        for (QCheckBox *box : form.findChildren<QCheckBox *>())
            box->setChecked(box == checkBox(form, "PlayerNotesCB"));
    }

    // The first "Warning: " is the box's title as recorder() writes it; the text itself begins
    // with the capitals.
    static const inline QString overwriteNotes
        = "Warning: WARNING: PlayerNotes.db database file already exists in destination folder. "
          "Do you want to overwrite it?";

    // $HOME for the length of a test: relative folders and "~" are taken from there.
    class HomeFolder
    {
    public:
        // The old value is saved in the initializer, before the body replaces it. The folder is
        // created as well, so that paths below it can be resolved against something that exists.
        explicit HomeFolder(const QString &path)
            : m_saved(qgetenv("HOME"))
        {
            QDir().mkpath(path);
            qputenv("HOME", path.toLocal8Bit());
        }
        // Restores in the destructor because a failing QVERIFY or QCOMPARE returns from the middle
        // of a test; later tests then still see the former home folder.
        ~HomeFolder() { qputenv("HOME", m_saved); }

    private:
        QByteArray m_saved;
    };

    // A box that has No as its default button also gets the suffix " [No by default]".
    QStringList m_boxes;                            // "Title: text"
    QString m_details;                              // of the last box
    QMessageBox::Icon m_icon = QMessageBox::NoIcon; // of the last box
    std::function<void()> m_atQuestion; // done when the next warning is asked, before its answer
    QList<MessageResult> m_answers;     // for Yes/No boxes; No when used up
    // Held by pointer so that init() can replace it; replacing it deletes the previous folder with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMainForm::initTestCase()
{
    // Has to happen before init() first calls removeVendorStore(), because configFolder() returns
    // another place once this mode is on.
    QStandardPaths::setTestModeEnabled(true); // the user's real settings stay untouched
}

void TestMainForm::init()
{
    // Without a store the window proposes its default folders, so a value stored by one test
    // cannot show up in the next.
    removeVendorStore();
    m_boxes.clear();
    m_answers.clear();
    m_icon = QMessageBox::NoIcon;
    m_atQuestion = nullptr;
    // The assignment also destroys the folder of the previous run, so no database or XML file is
    // carried over from one data row to the next.
    m_dir = std::make_unique<QTemporaryDir>();
    // Both folders exist from the start. A test that wants the question about creating the version
    // 6 folder must therefore name another one, as foldersFromHome does.
    QDir(m_dir->path()).mkpath("v5");
    QDir(m_dir->path()).mkpath("v6");
}

void TestMainForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption"); // as shown on screen

    // The name serves twice, as the row's tag in the test output and as the object name to look
    // for.
    const auto row = [](const char *name, QRect geometry, const char *caption) {
        QTest::newRow(name) << name << geometry << caption;
    };
    // Rectangles are x, y, width and height within the parent. For a label the size is only a
    // lower bound, see controls().
    row("Label1", {16, 16, 103, 13}, "Version 5 Data Folder");
    row("DF5Edit", {16, 32, 505, 21}, "");
    row("DF5Browse", {528, 32, 75, 25}, "Browse");
    row("Label2", {16, 72, 103, 13}, "Version 6 Data Folder");
    row("DF6Edit", {16, 88, 505, 21}, "");
    row("DF6Browse", {528, 88, 75, 25}, "Browse");
    row("Label3", {16, 128, 389, 13},
        "Import these selected Tablewright 5 settings into Tablewright 6:");
    row("SystemCB", {16, 152, 330, 17}, "System settings (System.db)");
    row("LanguageCB", {16, 176, 330, 17}, "Language settings (Language.db)");
    row("AccountsCB", {16, 200, 330, 17}, "Player & house accounts (Accounts.db)");
    row("PlayerNotesCB", {16, 224, 177, 17}, "Player notes (PlayerNotes.db)");
    row("RingCB", {16, 248, 330, 17}, "Ring game settings (RingGames.xml)");
    row("TourneyCB", {16, 272, 330, 17}, "Tournament settings (Tournaments.xml)");
    row("BuddyCB", {16, 296, 330, 17}, "Buddy list settings (BuddyLists.xml)");
    row("BlacklistCB", {16, 320, 330, 17}, "Blacklist settings (Blacklist.xml)");
    row("ImportBtn", {180, 360, 113, 25}, "Import");
    row("CloseBtn", {324, 360, 113, 25}, "Close");
    // Ends at 402 + 19 = 421, which is the height of the window that windowAtStart expects, and is
    // as wide as the window.
    row("StatusBar1", {0, 402, 618, 19}, "");
}

void TestMainForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    TMainForm form(recorder());
    // Sought as a plain QWidget, since the rows mix labels, fields, buttons and the status bar.
    // The casts below then choose the checks that fit the type.
    QWidget *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    if (auto *label = qobject_cast<QLabel *>(control)) {
        // Labels grow to their text, from their designed place.
        QCOMPARE(label->pos(), geometry.topLeft());
        // With the designed size 103 by 13, a label of 118 by 15 passes and one of 100 by 13
        // fails.
        QVERIFY(label->width() >= geometry.width() && label->height() >= geometry.height());
        // The size hint is what the text needs in the present font, so a label narrower than that
        // would cut its text.
        QVERIFY(label->width() >= label->sizeHint().width());
        QCOMPARE(label->text(), caption);
        // Labels are finished here, because the exact geometry compared below would fail for one
        // that has grown.
        return;
    }
    // PlayerNotesCB is designed 177 wide: if the font asks for 190, then 190 is expected, and if
    // it asks for 160, it stays at 177. Position and height must match exactly either way.
    if (qobject_cast<QCheckBox *>(control)) {
        // A check box grows only when the fallback font would cut its caption.
        geometry.setWidth(std::max(geometry.width(), control->sizeHint().width()));
    }
    // Compares position and size exactly for everything but labels. For a line edit or the status
    // bar this is the only check, and the caption in its row is empty.
    QCOMPARE(control->geometry(), geometry);
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        // A single "&" in a button's text would mark an access key, so a visible one is written
        // "&&". The row for AccountsCB names the caption as seen, with one "&".
        QCOMPARE(button->text().replace("&&", "&"), caption);
        QVERIFY(button->shortcut().isEmpty()); // no access key
    }
}

void TestMainForm::windowAtStart()
{
    TMainForm form(recorder());
    QCOMPARE(form.windowTitle(), QString("Tablewright 6 Import Utility 6.02"));
    QCOMPARE(form.size(), QSize(618, 421));
    // Equal smallest and largest sizes mean that the operator cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    for (QCheckBox *box : form.findChildren<QCheckBox *>())
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    // Also keeps the loop above from passing just because it found no check boxes.
    QCOMPARE(form.findChildren<QCheckBox *>().size(), 8);
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
    QCOMPARE(form.font().pointSize(), 8);
    QVERIFY(form.Label3->font().bold());
    QVERIFY(!form.Label1->font().bold());
}

// Placed on its screen, the window is whole on it, title bar included, and centred. ctest runs
// this also on screens too small for the designed size (QT_SCALE_FACTOR on a small virtual
// screen): there the window fits the screen, and every control scrolls into view.
void TestMainForm::fitsTheScreen()
{
    TMainForm form(recorder());
    form.show();
    // The frame is known only once the window system has shown the window; before that
    // frameGeometry() may equal the bare window and the placement could not count the title bar.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.placeOnScreen();
    const QRect frame = form.frameGeometry();
    // Stops the test where the platform draws no frame, because the checks that follow would then
    // say nothing about the title bar.
    QVERIFY2(frame.height() > form.height(), "the platform gives the window no frame to count");
    const QRect available = form.screen()->availableGeometry();
    QVERIFY2(available.contains(frame), qPrintable(QString("%1x%2+%3+%4 on %5x%6")
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    // One pixel is allowed because QRect::center() works in whole numbers: a height of 100 from 0
    // has its centre at 49, while 101 has it at 50.
    QVERIFY(qAbs(frame.center().y() - available.center().y()) <= 1);
    QVERIFY(qAbs(frame.center().x() - available.center().x()) <= 1);

    // The variable tells the two kinds of run apart, so setting it on a large screen makes the
    // next check fail.
    const bool smallScreen = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    // Compares two truths, so it fails both when the window shrinks without need and when it keeps
    // its full size on a small screen.
    QCOMPARE(form.size() == TMainForm::designedSize, !smallScreen);
    QCOMPARE(form.StatusBar1->geometry(),
             QRect(0, form.height() - 19, form.width(), 19)); // always in view
    auto *area = form.findChild<QScrollArea *>();
    QVERIFY(area);
    for (QWidget *control : form.findChildren<QWidget *>()) {
        // Picks the controls by the ends of their names, for instance DF5Edit, DF6Browse,
        // ImportBtn, RingCB and Label3. Scroll bars and other inner widgets that Qt adds are
        // passed over, and so is the status bar. A new control must follow this naming to be
        // covered.
        if (!control->objectName().contains(QRegularExpression("(Edit|Browse|Btn|CB|Label\\d)$")))
            continue;
        // Margins of 0 ask for no more than the control itself, so the area scrolls as little as
        // it can.
        area->ensureWidgetVisible(control, 0, 0);
        // A control's own position is relative to its parent inside the scrolled content. Mapped
        // to the form it includes the scrolling just done, and can be compared with the place of
        // the area.
        const QRect shown(control->mapTo(&form, QPoint(0, 0)), control->size());
        QVERIFY2(area->geometry().contains(shown), qPrintable(control->objectName()));
    }
}

// What a screen reader announces: the fields by their labels, each Browse button by its folder.
void TestMainForm::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("version 5 field") << "DF5Edit"
                                     << "Version 5 Data Folder";
    QTest::newRow("version 6 field") << "DF6Edit"
                                     << "Version 6 Data Folder";
    // The caption "Browse" is the same on both buttons, so the announced name has to say which
    // folder is meant.
    QTest::newRow("version 5 Browse") << "DF5Browse"
                                      << "Browse for the version 5 data folder";
    QTest::newRow("version 6 Browse") << "DF6Browse"
                                      << "Browse for the version 6 data folder";
    QTest::newRow("progress bar") << "progressBar"
                                  << "Import progress";
}

void TestMainForm::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    TMainForm form(recorder());
    QWidget *widget = form.findChild<QWidget *>(control);
    QVERIFY(widget);
    // Qt keeps ownership of the interface, so the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

void TestMainForm::tabOrderAndFocus()
{
    TMainForm form(recorder());
    form.show();
    // Waits for an active window and not merely a visible one, because focusWidget() is null while
    // no window of the program is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.DF5Edit);

    QStringList order;
    QWidget *widget = form.DF5Edit;
    // The focus chain is a ring, so the walk ends when it is back at the first field. The test
    // comes at the end of the loop because start and goal are the same widget.
    do {
        // Labels, containers and the like are in the chain too, but Tab does not stop at them.
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != form.DF5Edit);
    // The two buttons come before the check boxes, although they stand below them in the window.
    QCOMPARE(order,
             QStringList({"DF5Edit", "DF5Browse", "DF6Edit", "DF6Browse", "ImportBtn", "CloseBtn",
                          "SystemCB", "LanguageCB", "AccountsCB", "PlayerNotesCB", "RingCB",
                          "TourneyCB", "BuddyCB", "BlacklistCB"}));
}

void TestMainForm::proposals_data()
{
    QTest::addColumn<QVariant>("v5Value"); // invalid: no value stored
    QTest::addColumn<QVariant>("v6Value");
    QTest::addColumn<QString>("df5"); // "$D": the default proposal's folder
    QTest::addColumn<QString>("df6");
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    // "TestMainForm" stands for the program's title, which proposals() puts in from the name of
    // the running executable.
    const QStringList badType{"TestMainForm: Invalid data type for 'DataFolder'"};
    const QString delimiter = Platform::pathDelimiter;
    const QString defaultDf5 = "$D" + delimiter + "Tablewright 5" + delimiter;
    const QString defaultDf6 = "$D" + delimiter + "Tablewright 6" + delimiter;

    QTest::newRow("empty store") << QVariant() << QVariant() << defaultDf5 << defaultDf6 << none;
    // An empty text that was stored is still a value, so the field stays empty instead of falling
    // back to the default. Only a missing value brings the default.
    QTest::newRow("empty value") << QVariant(QString("")) << QVariant() << "" << defaultDf6 << none;
    // The blanks and $HOME have to arrive in the field unchanged; nothing is trimmed or expanded
    // at this stage.
    QTest::newRow("stored as typed")
        << QVariant(" $HOME/tw5 ") << QVariant("/srv/tw6") << " $HOME/tw5 "
        << "/srv/tw6" << none;
#ifndef Q_OS_WIN // QSettings writes these as text into the registry: see registryValues
    // The error comes while version 5 is read and ends the proposals: the version 6 field stays
    // empty too, although its stored value is good.
    QTest::newRow("v5 not text") << QVariant(QSize(1, 2)) << QVariant("/srv/tw6") << ""
                                 << "" << badType;
    // Here version 5 was read before the error, so its field keeps the proposal.
    QTest::newRow("v6 not text") << QVariant("/srv/tw5") << QVariant(QRect(1, 2, 3, 4))
                                 << "/srv/tw5"
                                 << "" << badType;
#endif
}

void TestMainForm::proposals()
{
    QFETCH(QVariant, v5Value);
    QFETCH(QVariant, v6Value);
    QFETCH(QString, df5);
    QFETCH(QString, df6);
    QFETCH(QStringList, boxes);

    // Without values the Quillmoor folder stays missing: FormCreate must create it.
    for (const auto &[application, value] :
         {std::pair{"Tablewright 5", v5Value}, {"Tablewright 6", v6Value}}) {
        // An invalid variant stands for "no value": the store is not even opened. Otherwise the
        // temporary QSettings writes its change when it is destroyed at the end of the statement,
        // before the form below reads it.
        if (value.isValid())
            QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillmoor", application)
                .setValue("DataFolder", value);
    }

    TMainForm form(recorder());
    // Asks the same function that names the data folder on each platform, so the default proposals
    // need no fixed path here.
    const QString dataFolder = Platform::GetSpecialFolderPath(Platform::CSIDL_APPDATA);
    QCOMPARE(form.DF5Edit->text(), QString(df5).replace("$D", dataFolder));
    QCOMPARE(form.DF6Edit->text(), QString(df6).replace("$D", dataFolder));
    // The error's title comes from the executable's path, which depends on how the test program is
    // named.
    for (QString &box : boxes)
        box.replace("TestMainForm", applicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(m_boxes, boxes);
    // Holds for every row, the one with an empty store included.
    QVERIFY(vendorStoreExists());
    // The stores of the two versions are only read: one that was not there is not made.
    QCOMPARE(applicationStoreExists("Tablewright 5"), v5Value.isValid());
    QCOMPARE(applicationStoreExists("Tablewright 6"), v6Value.isValid());
}

void TestMainForm::registryValues_data()
{
#ifdef Q_OS_WIN
    QTest::addColumn<int>("type"); // of the Tablewright 5 value, REG_...
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("df5");
    QTest::addColumn<QString>("box");

    // Gives the raw UTF-16 bytes of a text, two per character. "C:\\TW5" has six characters, which
    // makes 14 bytes with the terminating NUL and 12 without it.
    const auto text = [](const QString &value, bool terminated = true) {
        return QByteArray(reinterpret_cast<const char *>(value.utf16()),
                          (value.size() + (terminated ? 1 : 0)) * 2);
    };
    const QString badType = "TestMainForm: Invalid data type for 'DataFolder'";
    QTest::newRow("text") << int(REG_SZ) << text("C:\\TW5\\Data") << "C:\\TW5\\Data"
                          << "";
    QTest::newRow("expandable, as stored")
        << int(REG_EXPAND_SZ) << text("%USERPROFILE%\\TW5") << "%USERPROFILE%\\TW5"
        << "";
    // QSettings would read these as a size and as "@x".
    QTest::newRow("text of QSettings' forms") << int(REG_SZ) << text("@Size(1 2)") << "@Size(1 2)"
                                              << "";
    QTest::newRow("at signs") << int(REG_SZ) << text("@@x") << "@@x"
                              << "";
    // The stored data goes on after the NUL with a "b", which must not reach the field.
    QTest::newRow("up to a NUL") << int(REG_SZ) << text(QString("C:\\a") + QChar(0) + "b")
                                 << "C:\\a"
                                 << "";
    QTest::newRow("no terminating NUL") << int(REG_SZ) << text("C:\\TW5", false) << "C:\\TW5"
                                        << "";
    // Without data the type does not matter: the field stays empty and no box appears, unlike the
    // row "bytes", which has the same type but holds data.
    QTest::newRow("no data, any type") << int(REG_BINARY) << QByteArray() << ""
                                       << "";
    // Four bytes, each of value 5, the size a REG_DWORD must have.
    QTest::newRow("number") << int(REG_DWORD) << QByteArray(4, 5) << "" << badType;
    // One string followed by an empty one, the form in which a REG_MULTI_SZ ends.
    QTest::newRow("list") << int(REG_MULTI_SZ) << text("a") + text("") << "" << badType;
    QTest::newRow("bytes") << int(REG_BINARY) << text("C:\\x") << "" << badType;
#endif
}

// The registry as other programs write it: every type of value, read without QSettings.
void TestMainForm::registryValues()
{
#ifndef Q_OS_WIN
    // Must come before the first QFETCH: outside Windows the data function adds no columns, and
    // there would be nothing to fetch.
    QSKIP("the registry is Windows' own; elsewhere the settings files (proposals)");
#else
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, df5);
    QFETCH(QString, box);

    HKEY key = nullptr;
    // Creates the levels above the key as well, which init() has removed.
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillmoor\\Tablewright 5", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
             LSTATUS(ERROR_SUCCESS));
    // Writes the bytes exactly as the row gives them, so values with a missing NUL or an odd type
    // can be stored, which QSettings would not write. The size is counted in bytes and not in
    // characters.
    QCOMPARE(RegSetValueExW(key, L"DataFolder", 0, DWORD(type),
                            reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size())),
             LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    TMainForm form(recorder());
    QCOMPARE(form.DF5Edit->text(), df5);
    box.replace("TestMainForm", applicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(m_boxes, box.isEmpty() ? QStringList() : QStringList(box));
    // Reading must not create the version 6 key, even when the version 5 value was an error.
    QCOMPARE(applicationStoreExists("Tablewright 6"), false);
#endif
}

void TestMainForm::proposalWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("line"); // the Tablewright 5 setting as its file holds it
    QTest::addColumn<QString>("df5");
    QTest::addColumn<QString>("box"); // "$F": the settings file

    // An unquoted comma makes a list of the value; a folder name may hold one.
    QTest::newRow("unquoted comma") << QByteArray("DataFolder=/srv/tw5,old") << "/srv/tw5,old"
                                    << "";
    QTest::newRow("spaces around commas")
        << QByteArray("DataFolder = /srv/tw 5 , old,,x ") << "/srv/tw 5 , old,,x"
        << "";
    // Quoted, the comma does not split the value, so this is the plain case to compare the
    // unquoted rows with.
    QTest::newRow("quoted comma") << QByteArray("DataFolder=\"/srv/tw5,old\"") << "/srv/tw5,old"
                                  << "";
    // Quotes or escapes beside the comma leave the text in doubt: the error names the file.
    QTest::newRow("quotes and a comma")
        << QByteArray("DataFolder=\"/srv/tw5\",old") << ""
        << "TestMainForm: Invalid data type for 'DataFolder' in \"$F\"";
    QTest::newRow("escape and a comma")
        << QByteArray("DataFolder=/srv/tw5\\x,old") << ""
        << "TestMainForm: Invalid data type for 'DataFolder' in \"$F\"";
}

void TestMainForm::proposalWrittenByHand()
{
#ifdef Q_OS_WIN
    // There are rows on Windows too, but nothing to do with them.
    QSKIP("the proposals are registry values on Windows: there is no settings file to write");
#endif
    QFETCH(QByteArray, line);
    QFETCH(QString, df5);
    QFETCH(QString, box);

    // Written as raw text because QSettings would quote a value with a comma, and the unquoted
    // form is what is tested.
    const QString file = configFolder() + "/Tablewright 5.conf";
    QVERIFY(QDir().mkpath(configFolder()));
    QVERIFY(TestFiles::writeFile(file, "[General]\n" + line + "\n"));
    // A good version 6 value is always present, so an empty version 6 field below can only come
    // from the error in version 5.
    QVERIFY(TestFiles::writeFile(configFolder() + "/Tablewright 6.conf",
                                 "[General]\nDataFolder=/srv/tw6\n"));

    TMainForm form(recorder());
    QCOMPARE(form.DF5Edit->text(), df5);
    if (box.isEmpty()) {
        QCOMPARE(m_boxes, QStringList());
        QCOMPARE(form.DF6Edit->text(), QString("/srv/tw6"));
    } else {
        // The message names the settings file, whose place is known only at run time. Both marks
        // are replaced in the row's own copy of the text.
        box.replace("TestMainForm", applicationTitle(QCoreApplication::applicationFilePath()))
            .replace("$F", file);
        QCOMPARE(m_boxes, QStringList(box));
        QCOMPARE(form.DF6Edit->text(), QString()); // not proposed after the error
    }
}

void TestMainForm::browse_data()
{
    QTest::addColumn<QString>("text");   // $T: the temporary folder, $H: the home folder in it
    QTest::addColumn<QString>("chosen"); // empty: cancelled
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("documents"); // the home folder has a documents folder

    // Each row goes from the field's text by way of the picker's answer to two results: the folder
    // the picker opens at, and the text afterwards. On "cancelled" and similar rows the text must
    // come back exactly as typed, blanks included.
    QTest::newRow("chosen") << "$T/v5"
                            << "/srv/new"
                            << "$T/v5"
                            << "/srv/new" << false;
    QTest::newRow("cancelled") << "$T/v5"
                               << ""
                               << "$T/v5"
                               << "$T/v5" << false;
    // The picker opens at the nearest folder there is, never in the working folder.
    QTest::newRow("blanks trimmed") << " $T/v5 "
                                    << ""
                                    << "$T/v5"
                                    << " $T/v5 " << false;
    QTest::newRow("missing folder") << "$T/v5/gone/deeper"
                                    << ""
                                    << "$T/v5"
                                    << "$T/v5/gone/deeper" << false;
    QTest::newRow("relative") << "docs/gone"
                              << ""
                              << "$H/docs"
                              << "docs/gone" << false;
    QTest::newRow("tilde") << "~/docs"
                           << ""
                           << "$H/docs"
                           << "~/docs" << false;
    QTest::newRow("nothing there but the root") << "/no such folder/anywhere"
                                                << ""
                                                << "/"
                                                << "/no such folder/anywhere" << false;
    QTest::newRow("empty field, documents folder") << ""
                                                   << ""
                                                   << "$H/Documents"
                                                   << "" << true;
    QTest::newRow("empty field, no documents folder") << ""
                                                      << ""
                                                      << "$H"
                                                      << "" << false;
}

void TestMainForm::browse()
{
    QFETCH(QString, text);
    QFETCH(QString, chosen);
    QFETCH(QString, offered);
    QFETCH(QString, after);
    QFETCH(bool, documents);

#ifdef Q_OS_WIN
    // Rows that need a movable home folder are skipped one by one; those that use only $T or the
    // root still run.
    if (text.isEmpty() || offered.contains("$H"))
        QSKIP("the home and documents folders are the shell's on Windows: a test cannot move them");
#endif
    const QString home = m_dir->filePath("home");
    // Set before a form exists and in force until the test returns, so the form and the folder
    // lookups see the same home folder.
    const HomeFolder homeFolder(home);
    QVERIFY(QDir().mkpath(home + "/docs"));
#ifndef Q_OS_WIN
    // Checks the assumption of the documents rows: the folder must follow $HOME and not a setting
    // of the user who runs the tests.
    QCOMPARE(Platform::GetSpecialFolderPath(Platform::CSIDL_PERSONAL), home + "/Documents");
#endif
    // Made only for the row that asks for it. The home folder lies in the temporary folder, which
    // is new for each row, so none can be left from an earlier one.
    if (documents)
        QVERIFY(QDir().mkpath(home + "/Documents"));
    // The parameter hides the outer text and is a copy, so the placeholders are replaced in the
    // copy alone.
    const auto expand = [&](QString text) {
        return text.replace("$H", home).replace("$T", m_dir->path());
    };
    // A folder climbed to is written with the system's delimiter; one that exists, as typed.
    const bool climbed = offered != text.trimmed();
    text = expand(text);
    offered = expand(offered);
    // The comparison was made on the text with its placeholders: " $T/v5 " trimmed equals "$T/v5",
    // so that folder is expected as typed, while "docs/gone" offered as "$H/docs" counts as
    // climbed.
    if (climbed)
        offered = QDir::toNativeSeparators(offered);
    after = expand(after);

    // Both pairs of field and button go through the same steps, each in a new form.
    for (bool v6 : {false, true}) {
        TMainForm form(recorder());
        QLineEdit *field = v6 ? form.DF6Edit : form.DF5Edit;
        QLineEdit *other = v6 ? form.DF5Edit : form.DF6Edit;
        const QString otherText = other->text();
        QStringList calls;
        // The last argument works both ways: it brings the folder to open at and takes back the
        // chosen one. False means cancelled, and the field must then stay as it was.
        form.setFolderPicker([&](QWidget *, const QString &title, QString &folder) {
            calls << title + "|" + folder;
            if (chosen.isEmpty())
                return false;
            folder = chosen;
            return true;
        });
        field->setText(text);
        QTest::mouseClick(v6 ? form.DF6Browse : form.DF5Browse, Qt::LeftButton);
        // Comparing the whole list also proves that one click opens the picker exactly once.
        QCOMPARE(calls, QStringList("Select a folder|" + offered));
        QCOMPARE(field->text(), after);
        QCOMPARE(other->text(), otherText);
    }
}

void TestMainForm::folderPickerStoresNothing()
{
    // Qt's own dialog, opened and closed as the operator would; it must leave no settings file.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The file in which Qt's own dialogs may keep their state. One left from earlier would be in
    // both lists and hide a new write.
    QFile::remove(config + "/QtProject.conf");
    const QStringList before = QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    for (bool accept : {false, true}) {
        bool seen = false;
        // Started before the call that blocks: BrowseForFolder runs the dialog in its own event
        // loop, and the timer fires in there. By reference it reaches accept and seen, which live
        // until the call has returned.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Noted and checked outside, because without a dialog nothing was tested.
            seen = dialog != nullptr;
            // QFileDialog declares accept() protected, while in QDialog it is public. The cast
            // only opens the access; the call is virtual and still reaches the file dialog's own
            // version.
            if (dialog && accept)
                static_cast<QDialog *>(dialog)->accept();
            else if (dialog)
                dialog->reject();
        });
        QString folder = m_dir->path();
        QCOMPARE(BrowseForFolder(nullptr, "Select a folder", folder), accept);
        QVERIFY(seen);
        // An accepted folder comes back with the system's separators, and a cancelled one is not
        // touched at all.
        QCOMPARE(folder, accept ? QDir::toNativeSeparators(m_dir->path()) : m_dir->path());
    }
    // Compares names in the settings folder, so a file that the dialog added would show.
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
#ifndef Q_OS_WIN // the registry there, which this changes nothing of
    // The utility's own settings are read where they always were.
    const QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Quillmoor",
                           "Tablewright 5");
    QCOMPARE(stored.fileName(), config + "/Quillmoor/Tablewright 5.conf");
#endif
}

void TestMainForm::endings_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("box"); // "Title: text" of the run's last box; $T the temporary
    QTest::addColumn<int>("icon");    // QMessageBox::Icon
    QTest::addColumn<QStringList>("details"); // lines of the report behind "Show Details...", or
                                              // their start
    QTest::addColumn<QString>("status");

    // The icons are kept as numbers because the column is an int; endings() turns them back into
    // an icon.
    const int information = QMessageBox::Information;
    QTest::newRow("completed") << QStringList{"RingCB"}
                               << "Information: Ring game settings imported\r\n"
                               << information << QStringList{"RingGames.xml: imported ("} << "";
    // Nobody must open the details to learn that data did not arrive.
    QTest::newRow("skipped rows")
        << QStringList{"LanguageCB", "RingCB"}
        << "Information: Language settings imported: 1 text skipped (repeated names), see "
           "details\r\nRing game settings imported: 1 unreadable character replaced by U+FFFD, "
           "see details\r\n"
        << int(QMessageBox::Warning)
        << QStringList{"    Language     2        1        1         0          0        0        "
                       "0\n",
                       "        rowid 2 (Property=LobbyCaption): skipped, its key taken by rowid "
                       "1\n"
                       "            values: Property='LobbyCaption', Value='Lobby again'\n",
                       "    characters replaced by U+FFFD: 1, on line 1\n"}
        << "";
    // Stopped at the overwrite question of RingGames.xml, which is there, as Blacklist.xml is.
    QTest::newRow("stopped") << QStringList{"RingCB", "BlacklistCB"}
                             << "Information: Import stopped by the operator at "
                                "RingGames.xml\r\nRing game settings NOT imported "
                                "(stopped)\r\nBlacklist settings NOT imported (stopped)\r\n"
                             << information
                             << QStringList{"RingGames.xml: NOT imported (stopped): stopped by "
                                            "the operator (",
                                            "Blacklist.xml: NOT imported (stopped): not run, the "
                                            "run had been stopped\n"}
                             << "";
    // The version 5 file is a link to its own version 6 target: refused, an error that ends the
    // run. The box keeps the error's text, says where it happened and has the report behind it.
    QTest::newRow("error") << QStringList{"RingCB", "BlacklistCB"}
                           << "Testmainform: Cannot import \"$T/v5/RingGames.xml\": it is a link "
                              "to \"$T/v6/RingGames.xml\", which the import would replace. Copy "
                              "the version 5 file there first.\r\rThis error ended the import in "
                              "RingGames.xml; the kinds after it were not run."
                           << int(QMessageBox::Critical)
                           << QStringList{"RingGames.xml: NOT imported (error): an error ended "
                                          "the run (",
                                          "Blacklist.xml: NOT imported (not run: an error ended "
                                          "the import)\n"}
                           << "Stopped by an error in RingGames.xml";
    // An empty box text means that no box at all may appear. The icon is then not compared, since
    // m_icon has nothing to hold.
    QTest::newRow("nothing ticked")
        << QStringList{} << "" << int(QMessageBox::NoIcon) << QStringList{} << "";
}

// How a run ends, as the window shows it: the summary's icon and lines, the report behind it and
// the status bar; after any ending the controls are back and the next run works.
void TestMainForm::endings()
{
    QFETCH(QStringList, ticked);
    QFETCH(QString, box);
    QFETCH(int, icon);
    QFETCH(QStringList, details);
    QFETCH(QString, status);

    // The row's tag decides how the files are prepared, so renaming a row in endings_data without
    // changing the names here makes it run with the wrong set-up.
    const QString ending = QTest::currentDataTag();
    QByteArray ring = "<Ring/>\r\n";
    if (ending == "skipped rows") {
        // Two rows with the same Property: the first, rowid 1, takes the key, and rowid 2 is the
        // one skipped that the report must name.
        DbFixtures::createDatabase(m_dir->filePath("v5/Language.db"),
                                   "CREATE TABLE Language (Property, Value);"
                                   "INSERT INTO Language VALUES ('LobbyCaption', 'Lobby'), "
                                   "('LobbyCaption', 'Lobby again')");
        ring = "\xEF\xBB\xBF<Ring>\xFF</Ring>\r\n";
    }
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/Blacklist.xml"), "<Blacklist/>\r\n"));
    // A target that is already there makes the run ask before it replaces the file, and this
    // question is the moment at which "stopped" acts.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v6/RingGames.xml"), "<old/>"));
    if (ending == "error") {
        POSIX_ONLY("a POSIX link (QFile::link makes a shortcut file on Windows)");
        // The first name is what the link points to and the second is the link. Version 5
        // therefore leads to the very file the import would replace.
        QVERIFY(
            QFile::link(m_dir->filePath("v6/RingGames.xml"), m_dir->filePath("v5/RingGames.xml")));
    } else {
        QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), ring));
    }
    // Answers the overwrite question of the first run. When it is used up, later questions get No.
    m_answers = {MessageResult::Yes};
    TMainForm form(recorder());
    if (ending == "stopped") {
        // Runs while the overwrite question is open: Close brings up the question whether to stop,
        // and Yes answers that one. The recorder then still answers Yes to overwriting, so the
        // expected result shows that the stop wins.
        m_atQuestion = [&form] {
            QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
            QTest::mouseClick(form.stopQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
        };
    }
    form.DF5Edit->setText(m_dir->filePath("v5"));
    // The blank in front and the slash behind must not disturb the import, and must still stand in
    // the field afterwards.
    form.DF6Edit->setText(" " + m_dir->filePath("v6") + "/");
    for (QCheckBox *checkBox : form.findChildren<QCheckBox *>())
        checkBox->setChecked(ticked.contains(checkBox->objectName()));

    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    QVERIFY(runEnded(form));
    if (box.isEmpty()) {
        QCOMPARE(m_boxes, QStringList());
    } else {
        // Only the last box is compared, because a question may come before it.
        QCOMPARE(m_boxes.last(), box.replace("$T", m_dir->path()));
        QCOMPARE(m_icon, QMessageBox::Icon(icon));
    }
    // The newline in front ties each expected text to the start of a line in the report.
    for (const QString &line : std::as_const(details))
        QVERIFY2(m_details.contains('\n' + line), qPrintable(m_details));
    QCOMPARE(form.StatusBar1->currentMessage(), status);
    // isHidden() and not isVisible(): the form is never shown here, so isVisible() would be false
    // whatever the run did to the bar.
    QVERIFY(form.progressBar()->isHidden());
    QCOMPARE(form.DF6Edit->text(), " " + m_dir->filePath("v6") + "/"); // the typed text stays
    QVERIFY(!form.stopQuestion());

    // The program goes on: the controls are back, and the next run clears the status text.
    QVERIFY(form.ImportBtn->isEnabled() && form.DF5Edit->isEnabled()
            && checkBox(form, "RingCB")->isEnabled());
    // Without a target the next run has nothing to ask about this file. After "error" the version
    // 5 name is a link, and removing it first keeps the write below from going through it.
    for (const char *ring : {"v5/RingGames.xml", "v6/RingGames.xml"})
        QFile::remove(m_dir->filePath(ring));
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), "<Ring/>"));
    // Some rows, such as "nothing ticked", do not have this box ticked.
    checkBox(form, "RingCB")->setChecked(true);
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    QVERIFY(runEnded(form));
    // The line stands first in the summary or, when Language settings is ticked too, after that
    // kind's line; hence the two forms.
    QVERIFY2(m_boxes.last().contains("\nRing game settings imported")
                 || m_boxes.last().startsWith("Information: Ring game settings imported"),
             qPrintable(m_boxes.last()));
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
}

void TestMainForm::foldersFromHome_data()
{
    QTest::addColumn<QString>("df5"); // $T: the temporary folder, $H: the home folder in it
    QTest::addColumn<QString>("df6");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("importedInto");

    // Expects two boxes: the question with the full path of the folder to be made, then the
    // summary that shows the import went on into it.
    const auto question = [](const char *folder) {
        return QStringList{"Confirm: Version 6 data folder does not exist:\r" + QString(folder)
                               + "\r\rWould you like to create it now?",
                           "Information: Ring game settings imported\r\n"};
    };
    // Never under the program's working folder, which the operator does not see: the question
    // names the folder that will be made.
    QTest::newRow("relative") << "$T/v5"
                              << "tw6" << question("$H/tw6") << "$H/tw6";
    QTest::newRow("tilde") << "$T/v5"
                           << "~/tw6" << question("$H/tw6") << "$H/tw6";
    // "  tw6/ " has to lose its blanks and its last slash before it is resolved against the home
    // folder.
    QTest::newRow("blanks around") << "$T/v5"
                                   << "  tw6/ " << question("$H/tw6") << "$H/tw6";
    QTest::newRow("relative version 5")
        << "old v5"
        << "$T/v6" << QStringList("Information: Ring game settings imported\r\n") << "$T/v6";
    // The home folder itself is the source here, which is why the test also puts a RingGames.xml
    // directly into it.
    QTest::newRow("tilde alone") << "~"
                                 << "$T/v6"
                                 << QStringList("Information: Ring game settings imported\r\n")
                                 << "$T/v6";
    QTest::newRow("absolute stays")
        << "$T/v5"
        << "$T/v6" << QStringList("Information: Ring game settings imported\r\n") << "$T/v6";
}

void TestMainForm::foldersFromHome()
{
#ifdef Q_OS_WIN
    QSKIP("the home folder is the user's profile on Windows: a test cannot move it");
#endif
    QFETCH(QString, df5);
    QFETCH(QString, df6);
    QFETCH(QStringList, boxes);
    QFETCH(QString, importedInto);

    const QString home = m_dir->filePath("home");
    const HomeFolder homeFolder(home);
    const auto expand = [&](QString text) {
        return text.replace("$H", home).replace("$T", m_dir->path());
    };
    // One source for each way of naming version 5: the temporary folder, a relative name with a
    // blank in it, and the home folder itself. The file is empty, and an empty file still counts
    // as imported.
    for (const QString &v5 : {m_dir->filePath("v5"), home + "/old v5", home}) {
        QVERIFY(QDir().mkpath(v5));
        QVERIFY(TestFiles::writeFile(v5 + "/RingGames.xml", {}));
    }
    TMainForm form(recorder());
    form.DF5Edit->setText(expand(df5));
    form.DF6Edit->setText(expand(df6));
    for (QCheckBox *box : form.findChildren<QCheckBox *>())
        box->setChecked(box == checkBox(form, "RingCB"));
    // Meant for the question about creating the folder. In rows whose version 6 folder exists it
    // stays unused, and the exact list of boxes proves that nothing was asked.
    m_answers = {MessageResult::Yes};
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    QVERIFY(runEnded(form));

    for (QString &box : boxes)
        box = expand(box);
    QCOMPARE(m_boxes, boxes);
    QVERIFY(QFileInfo::exists(expand(importedInto) + "/RingGames.xml"));
    // The relative name must not have been resolved against the folder the test program runs in.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("tw6")));
    // The fields keep what the operator typed.
    QCOMPARE(form.DF5Edit->text(), expand(df5));
    QCOMPARE(form.DF6Edit->text(), expand(df6));
}

void TestMainForm::enterAndEscDoNothing()
{
    TMainForm form(recorder());
    // Both folders exist and the check boxes are ticked from the start, so nothing in the input
    // would hold back a run if a key set it off.
    form.DF5Edit->setText(m_dir->filePath("v5"));
    form.DF6Edit->setText(m_dir->filePath("v6"));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.DF5Edit, Qt::Key_Return);
    QTest::keyClick(form.DF6Edit, Qt::Key_Enter);
    // Sent to the window itself, where a dialog would normally take Escape as a wish to close.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(form.isVisible());
}

void TestMainForm::keysOnFocusedButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome");

    // The outcome is a word that the test reads in three places: "summary" expects a finished run,
    // "closed" a window that has gone, and "picker" one call of the folder picker.
    QTest::newRow("Return on Import") << "ImportBtn" << int(Qt::Key_Return) << "summary";
    QTest::newRow("keypad Enter on Import") << "ImportBtn" << int(Qt::Key_Enter) << "summary";
    QTest::newRow("Space on Import") << "ImportBtn" << int(Qt::Key_Space) << "summary";
    QTest::newRow("Return on Close") << "CloseBtn" << int(Qt::Key_Return) << "closed";
    QTest::newRow("Return on Browse") << "DF6Browse" << int(Qt::Key_Return) << "picker";
}

// A focused button answers Enter as in Qt's dialogs, although no button is the window's default.
void TestMainForm::keysOnFocusedButtons()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, outcome);

    TMainForm form(recorder());
    form.DF5Edit->setText(m_dir->filePath("v5"));
    form.DF6Edit->setText(m_dir->filePath("v6"));
    for (QCheckBox *box : form.findChildren<QCheckBox *>())
        box->setChecked(box == checkBox(form, "RingCB"));
    // One empty file is enough for a run that ends with a summary. With no target in v6 there is
    // no question to answer.
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), {}));
    int pickerCalls = 0;
    // Counts the calls and reports a cancel, so the fields do not change.
    form.setFolderPicker([&](QWidget *, const QString &, QString &) {
        ++pickerCalls;
        return false;
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *control = form.findChild<QPushButton *>(button);
    control->setFocus();
    QTest::keyClick(control, Qt::Key(key));

    // Returns at once in the rows that start no run.
    QVERIFY(runEnded(form));
    // Each row is checked for all three outcomes, so a key that does one thing more than expected
    // fails as well.
    QCOMPARE(m_boxes, outcome == "summary"
                          ? QStringList("Information: Ring game settings imported\r\n")
                          : QStringList());
    QCOMPARE(form.isVisible(), outcome != "closed");
    QCOMPARE(pickerCalls, outcome == "picker" ? 1 : 0);
}

void TestMainForm::focusAfterImport_data()
{
    QTest::addColumn<bool>("clicked"); // else started with the focus in the version 6 field

    QTest::newRow("Import clicked") << true;
    QTest::newRow("focus elsewhere") << false;
}

// While the run works, Close alone takes input, and so the focus; afterwards the focus returns
// where it was, so that the next Space does not end the program.
void TestMainForm::focusAfterImport()
{
    QFETCH(bool, clicked);

    TMainForm form(recorder());
    form.DF5Edit->setText(m_dir->filePath("v5"));
    form.DF6Edit->setText(m_dir->filePath("v6"));
    for (QCheckBox *box : form.findChildren<QCheckBox *>())
        box->setChecked(box == checkBox(form, "RingCB"));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Gives the focus a known place before the run; in the second row it must come back here.
    form.DF6Edit->setFocus();
    // A mouse click moves the focus to Import before it starts the run, while click() starts it
    // and leaves the focus where it is.
    if (clicked)
        QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    else
        form.ImportBtn->click();
    // Checked directly after the start, without serving events in between, so the focus has to
    // move within the click itself.
    QCOMPARE(QApplication::focusWidget(), form.CloseBtn);
    QVERIFY(runEnded(form));
    // No version 5 file was written, so the run ends quickly and without a question.
    QCOMPARE(m_boxes, QStringList("Information: Ring game settings NOT found/imported\r\n"));
    // The cast gives both branches the one type QWidget *, which the conditional needs.
    QCOMPARE(QApplication::focusWidget(),
             clicked ? static_cast<QWidget *>(form.ImportBtn) : form.DF6Edit);
}

void TestMainForm::closeEndsProgram()
{
    TMainForm form(recorder());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The program's event loop ends when the window closes; 1 would mean it was still running.
    QTimer::singleShot(0, form.CloseBtn, [&] { QTest::mouseClick(form.CloseBtn, Qt::LeftButton); });
    // Ends the loop after 10 seconds if closing the window did not, so that a failure shows as
    // exit code 1 and not as a test that hangs.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    // Blocks here: the click queued above can only happen inside this loop, which Qt leaves with 0
    // when the last window closes.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form.isVisible());
    QVERIFY(m_boxes.isEmpty());
}

void TestMainForm::messageBoxes_data()
{
    // The kind is passed as a number because BoxKind is not declared as a metatype here; the test
    // casts it back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("escapeButton");
    QTest::addColumn<bool>("noByDefault");

    const QStringList ok{"OK"};
    // The "&" is part of the button's text and marks its access key, so the names are compared
    // with it.
    const QStringList yesNo{"&Yes", "&No"};
    QTest::newRow("error") << int(BoxKind::Error) << "Error" << QMessageBox::Critical << ok << "OK"
                           << "OK" << false;
    // The default button takes Enter and the escape button takes Esc: without noByDefault, Enter
    // means Yes, while Esc means No in both forms of the question.
    QTest::newRow("warning") << int(BoxKind::Warning) << "Warning" << QMessageBox::Warning << yesNo
                             << "&Yes"
                             << "&No" << false;
    QTest::newRow("confirm") << int(BoxKind::Confirmation) << "Confirm" << QMessageBox::Question
                             << yesNo << "&Yes"
                             << "&No" << false;
    QTest::newRow("confirm, No by default")
        << int(BoxKind::Confirmation) << "Confirm" << QMessageBox::Question << yesNo << "&No"
        << "&No" << true;
    QTest::newRow("information") << int(BoxKind::Information) << "Information"
                                 << QMessageBox::Information << ok << "OK"
                                 << "OK" << false;
    QTest::newRow("unhandled") << int(BoxKind::UnhandledError) << "Tw6import"
                               << QMessageBox::Critical << ok << "OK"
                               << "OK" << false;
}

void TestMainForm::messageBoxes()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, escapeButton);
    QFETCH(bool, noByDefault);

    // The text holds a lone "\r", a "\r\n" and a tag. Both line ends must become one "\n" each,
    // and the tag must stay readable as text.
    const auto box
        = makeMessageBox({BoxKind(kind), title, "first\rsecond <b>x</b>\r\n", noByDefault});
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->text(), QString("first\nsecond <b>x</b>\n"));
    // As plain text, a file name or value with angle brackets is shown as it is and not taken for
    // formatting.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts << button->text();
    // Both lists are sorted because the order in which a box returns its buttons is no part of the
    // check.
    texts.sort(Qt::CaseInsensitive);
    QStringList expected = buttons;
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(texts, expected);
    QCOMPARE(box->defaultButton()->text(), defaultButton);
    QCOMPARE(box->escapeButton()->text(), escapeButton);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
}

// A run of a few seconds: the window's thread goes on serving events, shows how far the run has
// come and keeps the controls locked until the run ends.
void TestMainForm::longImportKeepsWindowAnswering()
{
    TMainForm form(recorder());
    prepareLongImport(form);
    // Shows that the end of a run restores the state from before it instead of enabling
    // everything; the last loop of this test looks at it.
    checkBox(form, "BlacklistCB")->setEnabled(false); // stays disabled after the run
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_answers = {MessageResult::Yes};

    int ticksDuringRun = 0;
    QStringList progress;
    QStringList enabledDuringRun;
    // Declared after the variables its handler uses, so it is destroyed before them, even when a
    // failed check leaves the test early.
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        // The timer runs from before the click until after the end, and ticks outside the run must
        // not count.
        if (!form.isImporting())
            return;
        ++ticksDuringRun;
        // The status text and the bar's share, as they show together.
        const QString status
            = form.StatusBar1->currentMessage() + " | "
              + (form.progressBar()->isVisible() ? QString::number(form.progressBar()->value())
                                                 : QString("no bar"));
        // Keeps only texts with row counts, and one only when it differs from the last, so that
        // the list shows the steps of the progress and not the ticks of the timer.
        if (status.contains(" rows") && (progress.isEmpty() || progress.last() != status))
            progress << status;
        for (QWidget *control : form.findChildren<QWidget *>()) {
            // Check boxes are abstract buttons too, so this covers the fields, the buttons and the
            // kinds. Names are collected once each.
            if (control->isEnabled()
                && (qobject_cast<QLineEdit *>(control) || qobject_cast<QAbstractButton *>(control))
                && !enabledDuringRun.contains(control->objectName()))
                enabledDuringRun << control->objectName();
        }
    });
    timer.start(20);
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    // The click has returned while the run is still going on, which is the basis for the rest of
    // the test.
    QVERIFY(form.isImporting());
    QVERIFY(runEnded(form));
    timer.stop();

    // The timer can only fire when the window's thread serves events, so two ticks during the run
    // show that it was not blocked for its whole length.
    QVERIFY2(ticksDuringRun >= 2, qPrintable(QString::number(ticksDuringRun)));
    // Close has to stay usable so that the run can be stopped, and nothing else may take input.
    QCOMPARE(enabledDuringRun, QStringList("CloseBtn"));
    QVERIFY2(progress.size() >= 2, qPrintable(progress.join('\n')));
    // The kind, its place among the chosen kinds, the rows done of about how many (the table's
    // largest rowid, found first), and the whole run's share, which is theirs in a run of one kind,
    // in the text and on the bar. A time left would show only on a machine slow enough to copy for
    // seconds, and the text would then be shortened to fit.
    const QRegularExpression shown(
        "^Importing PlayerNotes\\.db \\(kind 1 of 1\\): ([0-9,.]+) of about 400,?000 rows; all "
        "kinds "
        "([0-9]+)%(, [0-9]+ s( left)?)? \\| ([0-9]+)$");
    // Starts below zero so that a first text with 0 rows passes the check for rising numbers.
    qint64 previous = -1;
    for (const QString &status : std::as_const(progress)) {
        const QRegularExpressionMatch match = shown.match(status);
        QVERIFY2(match.hasMatch(), qPrintable(status));
        // The separator of thousands may be a comma or a point, depending on the locale: "123,456"
        // and "123.456" both give 123456.
        const qint64 rows = match.captured(1).remove(',').remove('.').toLongLong();
        QVERIFY2(rows > previous, qPrintable(progress.join('\n')));
        // Whole-number division rounds down: 123456 rows give 12345600 / 400000 = 30, so 30% is
        // expected in the text and 30 on the bar.
        QCOMPARE(match.captured(2).toInt(), int(rows * 100 / 400000));
        QCOMPARE(match.captured(5).toInt(), int(rows * 100 / 400000));
        previous = rows;
    }
    QCOMPARE(m_boxes, QStringList({overwriteNotes, "Information: Player Notes imported\r\n"}));
    // The count shows that every row arrived, and that the one row of the old file is gone.
    QCOMPARE(
        DbFixtures::queryRows(m_dir->filePath("v6/PlayerNotes.db"), "SELECT count(*) FROM Notes"),
        QStringList("400000"));
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
    QVERIFY(!form.progressBar()->isVisible());
    // Looks at every widget in the window: each must be enabled again, apart from the box disabled
    // before the run.
    for (QWidget *control : form.findChildren<QWidget *>())
        QVERIFY2(control->isEnabled() == (control != checkBox(form, "BlacklistCB")),
                 qPrintable(control->objectName()));
}

// A status text too wide for the room beside the bar is shortened, the file's name kept, rather
// than run under the bar: here in a font twice the window's size.
void TestMainForm::progressTextFitsBesideTheBar()
{
    TMainForm form(recorder());
    prepareLongImport(form);
    QFont large = form.StatusBar1->font();
    // A larger font makes the full text too wide for the space, so the shortened form must be
    // used.
    large.setPixelSize(22);
    form.StatusBar1->setFont(large);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_answers = {MessageResult::Yes};

    QStringList shown;
    QStringList tooWide;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        const QString status = form.StatusBar1->currentMessage();
        // Each text is measured once; ticks outside the run or before the bar shows are left out,
        // since there is then no bar to run under.
        if (!form.isImporting() || !form.progressBar()->isVisible() || shown.contains(status))
            return;
        shown << status;
        // The status bar draws its message from 6 pixels in.
        if (6 + form.StatusBar1->fontMetrics().horizontalAdvance(status) > form.progressBar()->x())
            tooWide << status;
    });
    timer.start(20);
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    QVERIFY(runEnded(form));
    timer.stop();

    // Without this the check for texts that are too wide would also pass when none had been seen.
    QVERIFY2(!shown.isEmpty(), "no progress seen");
    QCOMPARE(tooWide, QStringList());
    // The short form writes (1/1) where the full one says "kind 1 of 1". Whatever else is dropped,
    // the file's name and the percentage must remain.
    for (const QString &status : std::as_const(shown))
        QVERIFY2(status.startsWith("Importing PlayerNotes.db (1/1)") && status.contains("%"),
                 qPrintable(status));
}

void TestMainForm::closeDuringImport_data()
{
    QTest::addColumn<MessageResult>("answer");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("targetKept");

    // A stop in the first kind also leaves out the second: neither file may change, and the
    // summary lists both as stopped.
    QTest::newRow("stop")
        << MessageResult::Yes
        << "Import stopped by the operator at PlayerNotes.db\r\nPlayer Notes NOT imported "
           "(stopped)\r\nRing game settings NOT imported (stopped)\r\n"
        << true;
    QTest::newRow("go on") << MessageResult::No
                           << "Player Notes imported\r\nRing game settings imported\r\n"
                           << false;
}

// Close in the middle of a run asks first; Yes stops the run safely, and the window closes once the
// summary has been acknowledged; No lets the run go on and the window stays.
void TestMainForm::closeDuringImport()
{
    QFETCH(MessageResult, answer);
    QFETCH(QString, summary);
    QFETCH(bool, targetKept);

    TMainForm form(recorder());
    prepareLongImport(form);
    // A second kind after the long one shows whether the run went on after the question.
    checkBox(form, "RingCB")->setChecked(true);
    QVERIFY(TestFiles::writeFile(m_dir->filePath("v5/RingGames.xml"), {}));
    // The bytes of the old copy, to be compared after the run: a stopped import must leave exactly
    // these.
    const QByteArray oldNotes = TestFiles::readFile(m_dir->filePath("v6/PlayerNotes.db"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // For the overwrite question only. The question whether to stop is a real box, reached by
    // form.stopQuestion(), and does not pass through the recorder.
    m_answers = {MessageResult::Yes};

    // Close once the new PlayerNotes.db is being written, and answer the question it asks.
    QString question;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        // The text with row counts appears while the new file is being written. The first
        // condition makes this happen once, because question is filled below.
        if (question.isEmpty() && form.StatusBar1->currentMessage().contains(" rows")) {
            QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
            QMessageBox *box = form.stopQuestion();
            // Inside the handler this returns from the handler only; the failure is still
            // recorded, and a missing box is not used any further.
            QVERIFY(box && box->isVisible());
            // Read before the answer is clicked, because the box may be gone afterwards.
            question = box->windowTitle() + ": " + box->text()
                       + (box->defaultButton() == box->button(QMessageBox::No) ? " [No by default]"
                                                                               : "");
            QTest::mouseClick(
                box->button(answer == MessageResult::Yes ? QMessageBox::Yes : QMessageBox::No),
                Qt::LeftButton);
        }
    });
    timer.start(10);
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    QVERIFY(runEnded(form));
    timer.stop();

    QCOMPARE(question, QString("Confirm: An import is in progress. Stop it?\nThe file under way "
                               "keeps its old copy; the files imported already stay. The window "
                               "closes after the summary. [No by default]"));
    // The question about stopping is absent from this list, since it was shown and not recorded.
    QCOMPARE(m_boxes, QStringList({overwriteNotes, "Information: " + summary}));
    QCOMPARE(form.isVisible(), answer == MessageResult::No);
    // Equal bytes are demanded after a stop and different ones after going on, so a run that did
    // nothing fails in the second row.
    QCOMPARE(TestFiles::readFile(m_dir->filePath("v6/PlayerNotes.db")) == oldNotes, targetKept);
    QCOMPARE(QFileInfo::exists(m_dir->filePath("v6/RingGames.xml")), !targetKept);
    QStringList expectedFiles{"PlayerNotes.db"};
    if (!targetKept)
        expectedFiles << "RingGames.xml";
    // Hidden files are listed too, so a half-written file left beside the target would be found.
    QCOMPARE(QDir(m_dir->filePath("v6")).entryList(QDir::Files | QDir::Hidden), expectedFiles);
    QVERIFY(form.ImportBtn->isEnabled());
    if (answer == MessageResult::Yes)
        return;

    // With the run over, Close ends as before, without asking.
    QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    // Still the overwrite question and the summary: closing after the run brought no new box.
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY(!form.stopQuestion());
}

void TestMainForm::stopQuestionOutlivedByTheRun_data()
{
    QTest::addColumn<bool>("answerYes"); // false: no answer before the run has ended
    QTest::addColumn<bool>("windowStays");

    // The run's end answers the question: it goes, and the summary shows.
    QTest::newRow("withdrawn at the end") << false << true;
    // Too late to stop anything, but the operator asked to close the window.
    QTest::newRow("Yes after the end closes") << true << false;
}

// The run ends while "Stop it?" waits for an answer.
void TestMainForm::stopQuestionOutlivedByTheRun()
{
    QFETCH(bool, answerYes);
    QFETCH(bool, windowStays);

    TMainForm form(recorder());
    prepareLongImport(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_answers = {MessageResult::Yes};
    QTest::mouseClick(form.ImportBtn, Qt::LeftButton);
    // Waits for row counts, so that Close is clicked while the copy is under way and not before it
    // has begun.
    QVERIFY(QTest::qWaitFor([&] { return form.StatusBar1->currentMessage().contains(" rows"); },
                            60000));
    QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
    // A QPointer turns null when the box is deleted, which the check near the end waits for. A
    // plain pointer would go on pointing at a deleted box.
    const QPointer<QMessageBox> question = form.stopQuestion();
    QVERIFY(question && question->isVisible());

    // The window's thread is held until the run's thread has ended, so that the answer comes
    // before the window learns of the end.
    const QDeadlineTimer deadline(60000);
    // Sleeps without serving events on purpose: the notice of the run's end stays unhandled, so
    // the window still shows its question although the worker is done. Waiting with qWaitFor would
    // let the window withdraw it.
    while (!form.importWorker()->hasEnded() && !deadline.hasExpired())
        QThread::msleep(10);
    // Tells a finished worker from a loop that only ran into its deadline.
    QVERIFY(form.importWorker()->hasEnded());
    if (answerYes)
        QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
    // Serves events again, and here the window learns of the end.
    QVERIFY(runEnded(form));

    // The same in both rows: a Yes that comes too late changes nothing in the result, only whether
    // the window stays open.
    QCOMPARE(m_boxes, QStringList({overwriteNotes, "Information: Player Notes imported\r\n"}));
    // Tried repeatedly, because the box may be deleted a little later, once events have been
    // served.
    QTRY_VERIFY(!question);
    QCOMPARE(form.isVisible(), windowStays);
    QCOMPARE(
        DbFixtures::queryRows(m_dir->filePath("v6/PlayerNotes.db"), "SELECT count(*) FROM Notes"),
        QStringList("400000"));
}

// A window that goes away in the middle of a run stops it first and leaves the target as it was.
void TestMainForm::windowDestroyedDuringImport()
{
    // Held by pointer so that the test can destroy the window at a moment of its choosing.
    auto form = std::make_unique<TMainForm>(recorder());
    prepareLongImport(*form);
    const QByteArray oldNotes = TestFiles::readFile(m_dir->filePath("v6/PlayerNotes.db"));
    m_answers = {MessageResult::Yes};
    QTest::mouseClick(form->ImportBtn, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return form->StatusBar1->currentMessage().contains(" rows"); },
                            60000));
    // Nothing is waited for after this, so the worker must have ended and cleaned up by the time
    // the destructor returns; otherwise the file checks below would race with it.
    form.reset();
    // Only the overwrite question was recorded: a window that is being destroyed shows no summary.
    QCOMPARE(m_boxes, QStringList(overwriteNotes));
    QCOMPARE(TestFiles::readFile(m_dir->filePath("v6/PlayerNotes.db")), oldNotes);
    // The old file alone may remain, without a partly written new one, hidden or not.
    QCOMPARE(QDir(m_dir->filePath("v6")).entryList(QDir::Files | QDir::Hidden),
             QStringList("PlayerNotes.db"));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainForm)
#include "TestMainForm.moc"
