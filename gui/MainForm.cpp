#include "gui/MainForm.h"

#include "gui/ImportWorker.h"

#include "core/Files.h"
#include "core/Program.h"
#include "core/Shell.h"
#include "importrun/RunSummary.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>

namespace {

// Tahoma where it is installed, else the system's sans-serif; 8 points either way.
QFont windowFont()
{
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font = QFontDatabase::hasFamily(tahoma)
                     ? QFont(tahoma)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

} // namespace

TMainForm::TMainForm(BoxPresenter presenter)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
    , m_presentBox(std::move(presenter))
{
    createControls();
    setKeyboardOrder();
    connectHandlers();
    runHandler([this] { FormCreate(); });
}

TMainForm::~TMainForm()
{
    // Before the controls go: a run still under way is stopped, its questions answered unseen.
    m_run.reset();
}

void TMainForm::placeOnScreen()
{
    // The frame (title bar and borders) counts: a window whose inside alone fits would still
    // have its title bar off the screen, and centring the inside alone leaves it half a title bar
    // low. move() places the frame's corner.
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(),
                           frame.bottom() - geometry().bottom());
    const QSize room = available.marginsRemoved(margins).size();
    QSize size = designedSize;
    // A scroll bar takes room from the other side; it gets it back where the screen has it.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_controlArea);
    if (size.height() > room.height())
        size.rwidth() += bar;
    if (size.width() > room.width())
        size.rheight() += bar;
    size = size.boundedTo(room);
    setFixedSize(size);
    const QSize outer = size.grownBy(margins);
    move(available.left() + (available.width() - outer.width()) / 2,
         available.top() + (available.height() - outer.height()) / 2);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// The status bar across the bottom, the controls above it.
void TMainForm::layOut()
{
    m_controlArea->setGeometry(0, 0, width(), height() - statusBarHeight);
    StatusBar1->setGeometry(0, height() - statusBarHeight, width(), statusBarHeight);
}

void TMainForm::runHandler(const std::function<void()> &handler, const ImportReport *report)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showUnhandledError(error, report);
    }
}

void TMainForm::showUnhandledError(const std::exception &error, const ImportReport *report)
{
    QString text = unhandledErrorText(QString::fromUtf8(error.what()));
    const QString where = report ? errorEndText(*report) : QString();
    if (!where.isEmpty())
        text += QStringLiteral("\r\r") + where;
    m_presentBox({BoxKind::UnhandledError,
                  applicationTitle(QCoreApplication::applicationFilePath()), text, false,
                  report && !report->kinds.empty() ? report : nullptr});
}

void TMainForm::createControls()
{
    setWindowTitle(QLatin1String(Program::name) + u' ' + QLatin1String(Program::version));
    setFixedSize(designedSize);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The controls above the status bar sit at their designed places on a canvas of their own,
    // which scrolls where a small screen leaves the window smaller than designed.
    m_controlArea = new QScrollArea(this);
    m_controlArea->setObjectName(QStringLiteral("controlArea"));
    m_controlArea->setFrameShape(QFrame::NoFrame);
    m_controlArea->setFocusPolicy(Qt::NoFocus);
    m_controlArea->viewport()->setBackgroundRole(QPalette::Button);
    auto *canvas = new QWidget;
    canvas->setFixedSize(designedSize.width(), designedSize.height() - statusBarHeight);
    canvas->setBackgroundRole(QPalette::Button);
    m_controlArea->setWidget(canvas);

    const auto place = [](auto *control, const char *name, QRect geometry) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        return control;
    };
    // Labels size themselves to their text, but never below their designed size.
    const auto label = [&](const char *name, QRect geometry, const QString &caption) {
        QLabel *control = place(new QLabel(caption, canvas), name, geometry);
        control->resize(control->sizeHint().expandedTo(geometry.size()));
        return control;
    };
    const auto button = [&](const char *name, QRect geometry, const QString &caption) {
        QPushButton *control = place(new QPushButton(caption, canvas), name, geometry);
        // A focused button answers Enter, as in Qt's dialogs. The window is no dialog: no button
        // is its default, and Enter in a field starts nothing.
        control->setAutoDefault(true);
        return control;
    };
    const auto checkBox = [&](const char *name, QRect geometry, const QString &caption) {
        QCheckBox *control = place(new QCheckBox(caption, canvas), name, geometry);
        // Where Tahoma is missing the fallback font runs wider: grow rather than cut the caption.
        control->resize(std::max(geometry.width(), control->sizeHint().width()), geometry.height());
        control->setChecked(true);
        return control;
    };

    Label1 = label("Label1", {16, 16, 103, 13}, QStringLiteral("Version 5 Data Folder"));
    DF5Edit = place(new QLineEdit(canvas), "DF5Edit", {16, 32, 505, 21});
    DF5Browse = button("DF5Browse", {528, 32, 75, 25}, QStringLiteral("Browse"));
    Label2 = label("Label2", {16, 72, 103, 13}, QStringLiteral("Version 6 Data Folder"));
    DF6Edit = place(new QLineEdit(canvas), "DF6Edit", {16, 88, 505, 21});
    DF6Browse = button("DF6Browse", {528, 88, 75, 25}, QStringLiteral("Browse"));
    // What a screen reader says of the fields and buttons; nothing changes on screen.
    Label1->setBuddy(DF5Edit);
    Label2->setBuddy(DF6Edit);
    DF5Browse->setAccessibleName(QStringLiteral("Browse for the version 5 data folder"));
    DF6Browse->setAccessibleName(QStringLiteral("Browse for the version 6 data folder"));
    ImportBtn = button("ImportBtn", {180, 360, 113, 25}, QStringLiteral("Import"));
    StatusBar1 = place(new QStatusBar(this), "StatusBar1", {0, 402, 618, statusBarHeight});
    StatusBar1->setSizeGripEnabled(false);
    // Beside the status text while a kind is imported.
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setAccessibleName(QStringLiteral("Import progress"));
    m_progressBar->setFixedSize(120, statusBarHeight - 4);
    m_progressBar->hide();
    StatusBar1->addPermanentWidget(m_progressBar);
    layOut();
    CloseBtn = button("CloseBtn", {324, 360, 113, 25}, QStringLiteral("Close"));
    Label3
        = label("Label3", {16, 128, 389, 13},
                QStringLiteral("Import these selected Tablewright 5 settings into Tablewright 6:"));
    QFont bold = font();
    bold.setBold(true);
    Label3->setFont(bold); // and sized again for the wider bold text
    Label3->resize(Label3->sizeHint().expandedTo({389, 13}));
    for (const KindSpec &kind : importKinds) {
        m_kindBoxes[kindIndex(kind)]
            = checkBox(kind.checkBox.objectName, kind.checkBox.place,
                       QStringLiteral("%1 (%2)").arg(QLatin1String(kind.checkBox.caption),
                                                     QLatin1String(kind.fileName)));
    }
}

void TMainForm::setKeyboardOrder()
{
    // The check boxes from top to bottom, as the kinds' rows go.
    QList<QWidget *> tabOrder{DF5Edit, DF5Browse, DF6Edit, DF6Browse, ImportBtn, CloseBtn};
    for (QCheckBox *box : m_kindBoxes)
        tabOrder << box;
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    StatusBar1->setFocusPolicy(Qt::NoFocus);
    DF5Edit->setFocus();
}

void TMainForm::connectHandlers()
{
    const auto handle = [this](QPushButton *control, void (TMainForm::*handler)()) {
        connect(control, &QPushButton::clicked, this,
                [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    handle(DF5Browse, &TMainForm::DF5BrowseClick);
    handle(DF6Browse, &TMainForm::DF6BrowseClick);
    handle(ImportBtn, &TMainForm::ImportBtnClick);
    handle(CloseBtn, &TMainForm::CloseBtnClick);
}

void TMainForm::FormCreate()
{
    Platform::createVendorKey();
    const QString appData = Platform::GetSpecialFolderPath(Platform::CSIDL_APPDATA);
    for (const auto &[field, version] : {std::pair{DF5Edit, QStringLiteral("Tablewright 5")},
                                         std::pair{DF6Edit, QStringLiteral("Tablewright 6")}}) {
        const QString proposal
            = appData + Platform::pathDelimiter + version + Platform::pathDelimiter;
        field->setText(Platform::readDataFolder(version, proposal));
    }
}

void TMainForm::browseInto(QLineEdit *field)
{
    QString folder = browseStartFolder(field->text());
    QCoreApplication::processEvents();
    if (m_folderPicker(nullptr, QStringLiteral("Select a folder"), folder))
        field->setText(folder);
}

void TMainForm::DF5BrowseClick()
{
    browseInto(DF5Edit);
}

void TMainForm::DF6BrowseClick()
{
    browseInto(DF6Edit);
}

ImportKindSet TMainForm::tickedKinds() const
{
    ImportKindSet kinds;
    for (size_t i = 0; i < m_kindBoxes.size(); ++i)
        kinds.set(i, m_kindBoxes[i]->isChecked());
    return kinds;
}

QList<QWidget *> TMainForm::controlsLockedDuringImport() const
{
    QList<QWidget *> controls{DF5Edit, DF5Browse, DF6Edit, DF6Browse, ImportBtn};
    for (QCheckBox *box : m_kindBoxes)
        controls << box;
    return controls;
}

// Everything but Close waits while a run works; what was disabled before stays so after.
void TMainForm::lockControls(bool locked)
{
    const QList<QWidget *> controls = controlsLockedDuringImport();
    if (locked)
        m_enabledBeforeImport.clear();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        if (locked)
            m_enabledBeforeImport << controls[i]->isEnabled();
        controls[i]->setEnabled(!locked && m_enabledBeforeImport.value(i, true));
    }
}

void TMainForm::ImportBtnClick()
{
    if (m_run)
        return;
    // The fields keep what the operator typed; the run gets the folders it names.
    const ImportRequest request{folderFromHome(DF5Edit->text()), folderFromHome(DF6Edit->text()),
                                tickedKinds()};
    m_focusBeforeImport = focusWidget();
    lockControls(true);
    m_stopAsked = false;
    m_run = std::make_unique<ImportWorker>(this);
    connect(m_run.get(), &ImportWorker::statusChanged, this, &TMainForm::showStatus);
    connect(m_run.get(), &ImportWorker::progressChanged, this, &TMainForm::showProgress);
    connect(m_run.get(), &ImportWorker::questionAsked, this, &TMainForm::answerQuestion);
    connect(m_run.get(), &ImportWorker::finished, this, &TMainForm::importEnded);
    m_run->start(request);
}

void TMainForm::showStatus(const QString &text)
{
    StatusBar1->showMessage(text);
    m_progressBar->hide();
}

// The bar stands for the whole run; beside it, the fullest of the texts that fits.
void TMainForm::showProgress(const QStringList &texts, int percent)
{
    m_progressBar->setValue(percent);
    m_progressBar->show();
    StatusBar1->layout()->activate(); // the bar in its place, to measure the room beside it
    // The status bar draws its message from 6 pixels in to 2 before its first permanent widget.
    const int room = m_progressBar->x() - 8;
    const QFontMetrics metrics = StatusBar1->fontMetrics();
    const auto fitting = std::find_if(texts.begin(), texts.end(), [&](const QString &text) {
        return metrics.horizontalAdvance(text) <= room;
    });
    StatusBar1->showMessage(fitting != texts.end() ? *fitting : texts.last());
}

void TMainForm::answerQuestion(const BoxContent &content, MessageResult &answer)
{
    answer = m_presentBox(content);
}

void TMainForm::importEnded()
{
    // Whether to stop is no question once the run has ended: the summary answers it.
    if (m_stopQuestion) {
        m_stopQuestion->disconnect(this);
        m_stopQuestion->close();
    }
    lockControls(false);
    // Close alone took input during the run, and so the focus: it goes back where it was (to
    // Import, as a rule), or the next Space would end the program.
    if (m_focusBeforeImport && m_focusBeforeImport->isEnabled())
        m_focusBeforeImport->setFocus();
    else
        ImportBtn->setFocus();
    if (const std::exception_ptr error = m_run->error()) {
        runHandler([&error] { std::rethrow_exception(error); }, &m_run->report());
    } else if (!m_run->summary().isEmpty()) {
        m_presentBox({BoxKind::Information, QStringLiteral("Information"), m_run->summary(), false,
                      &m_run->report(), summaryWarns(m_run->report())});
    }
    // Yes asked for the window to close, once the summary has told what arrived; a Yes that came
    // too late to stop anything asked for it too.
    const bool closeNow = m_stopAsked;
    // Only now may a new run start or the window close without asking. The worker is the sender
    // of the signal being handled: it goes once that is done.
    m_run.release()->deleteLater();
    if (closeNow)
        close();
}

void TMainForm::CloseBtnClick()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!m_run) {
        QWidget::closeEvent(event);
        return;
    }
    // Closing in the middle would leave the run writing on its own; the operator may stop it, and
    // the window stays to show what was imported.
    event->ignore();
    askToStop();
}

// The question waits beside the run rather than in an event loop of its own, so that the end of
// the run can withdraw it.
void TMainForm::askToStop()
{
    if (m_stopQuestion || m_stopAsked)
        return;
    m_stopQuestion = makeMessageBox({BoxKind::Confirmation, QStringLiteral("Confirm"),
                                     QStringLiteral("An import is in progress. Stop it?\r"
                                                    "The file under way keeps its old copy; the "
                                                    "files imported already stay. The window "
                                                    "closes after the summary."),
                                     true},
                                    this)
                         .release();
    m_stopQuestion->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_stopQuestion, &QMessageBox::finished, this, &TMainForm::stopAnswered);
    m_stopQuestion->show();
}

void TMainForm::stopAnswered(int button)
{
    if (messageResult(button) != MessageResult::Yes)
        return;
    // The end of the run withdraws the question: a run is there to ask, though it may be past
    // stopping (importEnded then closes the window as asked).
    m_stopAsked = true;
    m_run->requestStop();
}
