#include "gui/MainForm.h"

#include "core/Files.h"
#include "core/Shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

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

// Qt's folder dialog writes its history when it closes, through QSettings in the native format
// of the user scope: QtProject.conf in the user's configuration folder. The utility stores no
// settings, so while one of these lives that folder is a temporary one, which goes with it.
class NoStoredSettings
{
public:
    NoStoredSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
    }
    ~NoStoredSettings()
    {
        // Where QSettings looks by default on systems whose native format is files.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    NoStoredSettings(const NoStoredSettings &) = delete;
    NoStoredSettings &operator=(const NoStoredSettings &) = delete;

private:
    QTemporaryDir m_folder;
};

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const BoxContent &content)
{
    auto box = std::make_unique<QMessageBox>(QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(content.title);
    box->setTextFormat(Qt::PlainText);
    QString text = content.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    box->setText(text);
    if (!content.details.isEmpty())
        box->setDetailedText(content.details);

    switch (content.kind) {
    case BoxKind::Error:
    case BoxKind::UnhandledError:
        box->setIcon(QMessageBox::Critical);
        break;
    case BoxKind::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case BoxKind::Confirmation:
        box->setIcon(QMessageBox::Question);
        break;
    case BoxKind::Information:
        box->setIcon(QMessageBox::Information);
        break;
    }
    if (content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&No"));
        box->setDefaultButton(content.noByDefault ? QMessageBox::No : QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

MessageResult showMessageBox(const BoxContent &content)
{
    const std::unique_ptr<QMessageBox> box = makeMessageBox(content);
    switch (box->exec()) {
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    case QMessageBox::Ok:
        return MessageResult::Ok;
    default:
        return MessageResult::Closed;
    }
}

bool BrowseForFolder(QWidget *owner, const QString &title, QString &folder)
{
    const NoStoredSettings noSettings; // outlives the dialog, which writes as it goes
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (Platform::folderExists(folder))
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    return true;
}

void centreOnScreen(QWidget &window)
{
    // The frame (title bar and borders) counts: centring the inside alone leaves the window half
    // a title bar low. move() places the frame's corner.
    const QRect available = window.screen()->availableGeometry();
    const QSize frame = window.frameGeometry().size();
    window.move(available.left() + (available.width() - frame.width()) / 2,
                available.top() + (available.height() - frame.height()) / 2);
}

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
    if (!m_worker)
        return;
    // The run may be waiting for a box: answer it with No and let it stop, so that it never
    // outlives the window it talks to.
    m_closing = true;
    m_stopRequested = true;
    while (!m_worker->wait(QDeadlineTimer(20)))
        QCoreApplication::processEvents();
    delete m_worker;
    m_worker = nullptr;
}

void TMainForm::runHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showUnhandledError(error);
    }
}

void TMainForm::showUnhandledError(const std::exception &error)
{
    m_presentBox({BoxKind::UnhandledError,
                  applicationTitle(QCoreApplication::applicationFilePath()),
                  unhandledErrorText(QString::fromUtf8(error.what()))});
}

void TMainForm::createControls()
{
    setWindowTitle(QStringLiteral("Tablewright 6 Import Utility 6.02"));
    setFixedSize(618, 421);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    const auto place = [](auto *control, const char *name, QRect geometry) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        return control;
    };
    // Labels size themselves to their text, but never below their designed size.
    const auto label = [&](const char *name, QRect geometry, const QString &caption) {
        QLabel *control = place(new QLabel(caption, this), name, geometry);
        control->resize(control->sizeHint().expandedTo(geometry.size()));
        return control;
    };
    const auto button = [&](const char *name, QRect geometry, const QString &caption) {
        QPushButton *control = place(new QPushButton(caption, this), name, geometry);
        control->setAutoDefault(false); // Enter in a field starts nothing
        return control;
    };
    const auto checkBox = [&](const char *name, QRect geometry, const QString &caption) {
        QCheckBox *control = place(new QCheckBox(caption, this), name, geometry);
        // Where Tahoma is missing the fallback font runs wider: grow rather than cut the caption.
        control->resize(std::max(geometry.width(), control->sizeHint().width()), geometry.height());
        control->setChecked(true);
        return control;
    };

    Label1 = label("Label1", {16, 16, 103, 13}, QStringLiteral("Version 5 Data Folder"));
    DF5Edit = place(new QLineEdit(this), "DF5Edit", {16, 32, 505, 21});
    DF5Browse = button("DF5Browse", {528, 32, 75, 25}, QStringLiteral("Browse"));
    Label2 = label("Label2", {16, 72, 103, 13}, QStringLiteral("Version 6 Data Folder"));
    DF6Edit = place(new QLineEdit(this), "DF6Edit", {16, 88, 505, 21});
    DF6Browse = button("DF6Browse", {528, 88, 75, 25}, QStringLiteral("Browse"));
    ImportBtn = button("ImportBtn", {180, 360, 113, 25}, QStringLiteral("Import"));
    StatusBar1 = place(new QStatusBar(this), "StatusBar1", {0, 402, 618, 19});
    StatusBar1->setSizeGripEnabled(false);
    CloseBtn = button("CloseBtn", {324, 360, 113, 25}, QStringLiteral("Close"));
    Label3
        = label("Label3", {16, 128, 389, 13},
                QStringLiteral("Import these selected Tablewright 5 settings into Tablewright 6:"));
    QFont bold = font();
    bold.setBold(true);
    Label3->setFont(bold); // and sized again for the wider bold text
    Label3->resize(Label3->sizeHint().expandedTo({389, 13}));
    SystemCB
        = checkBox("SystemCB", {16, 152, 330, 17}, QStringLiteral("System settings (System.db)"));
    LanguageCB = checkBox("LanguageCB", {16, 176, 330, 17},
                          QStringLiteral("Language settings (Language.db)"));
    // "&&" is one ampersand on screen; no caption has an access key.
    AccountsCB = checkBox("AccountsCB", {16, 200, 330, 17},
                          QStringLiteral("Player && house accounts (Accounts.db)"));
    RingCB = checkBox("RingCB", {16, 248, 330, 17},
                      QStringLiteral("Ring game settings (RingGames.xml)"));
    TourneyCB = checkBox("TourneyCB", {16, 272, 330, 17},
                         QStringLiteral("Tournament settings (Tournaments.xml)"));
    BuddyCB = checkBox("BuddyCB", {16, 296, 330, 17},
                       QStringLiteral("Buddy list settings (BuddyLists.xml)"));
    BlacklistCB = checkBox("BlacklistCB", {16, 320, 330, 17},
                           QStringLiteral("Blacklist settings (Blacklist.xml)"));
    PlayerNotesCB = checkBox("PlayerNotesCB", {16, 224, 177, 17},
                             QStringLiteral("Player notes (PlayerNotes.db)"));
}

void TMainForm::setKeyboardOrder()
{
    QWidget *const tabOrder[]
        = {DF5Edit,    DF5Browse,  DF6Edit,       DF6Browse, ImportBtn, CloseBtn, SystemCB,
           LanguageCB, AccountsCB, PlayerNotesCB, RingCB,    TourneyCB, BuddyCB,  BlacklistCB};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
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
    QString folder = field->text();
    if (folder.isEmpty())
        folder = Platform::GetSpecialFolderPath(Platform::CSIDL_PERSONAL);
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

QCheckBox *TMainForm::checkBoxFor(ImportKind kind) const
{
    switch (kind) {
    case ImportKind::System:
        return SystemCB;
    case ImportKind::Language:
        return LanguageCB;
    case ImportKind::Accounts:
        return AccountsCB;
    case ImportKind::PlayerNotes:
        return PlayerNotesCB;
    case ImportKind::RingGames:
        return RingCB;
    case ImportKind::Tournaments:
        return TourneyCB;
    case ImportKind::BuddyLists:
        return BuddyCB;
    case ImportKind::Blacklist:
        return BlacklistCB;
    }
    Q_UNREACHABLE();
}

ImportKindSet TMainForm::tickedKinds() const
{
    ImportKindSet kinds;
    for (const ImportKindInfo &info : importKinds())
        kinds.set(size_t(info.kind), checkBoxFor(info.kind)->isChecked());
    return kinds;
}

QList<QWidget *> TMainForm::controlsLockedDuringImport() const
{
    return {DF5Edit,    DF5Browse, DF6Edit,   DF6Browse, ImportBtn,   SystemCB,     LanguageCB,
            AccountsCB, RingCB,    TourneyCB, BuddyCB,   BlacklistCB, PlayerNotesCB};
}

void TMainForm::ImportBtnClick()
{
    if (m_worker)
        return;
    const ImportRequest request{DF5Edit->text(), DF6Edit->text(), tickedKinds()};
    m_enabledBeforeImport.clear();
    for (QWidget *control : controlsLockedDuringImport()) {
        m_enabledBeforeImport << control->isEnabled();
        control->setEnabled(false);
    }
    m_stopRequested = false;
    m_runError = nullptr;
    m_progressShown = false;
    m_worker = QThread::create([this, request] {
        try {
            runImport(request, *this);
        } catch (...) {
            m_runError = std::current_exception();
        }
    });
    connect(m_worker, &QThread::finished, this, &TMainForm::importEnded);
    m_worker->start();
}

void TMainForm::importEnded()
{
    if (!m_worker || m_closing)
        return;
    m_worker->wait();
    const QList<QWidget *> controls = controlsLockedDuringImport();
    for (qsizetype i = 0; i < controls.size(); ++i)
        controls[i]->setEnabled(m_enabledBeforeImport.value(i, true));
    if (m_runError) {
        const std::exception_ptr error = std::exchange(m_runError, nullptr);
        runHandler([&error] { std::rethrow_exception(error); });
    }
    // Only now may a new run start or the window close without asking.
    m_worker->deleteLater();
    m_worker = nullptr;
    emit importFinished();
}

void TMainForm::CloseBtnClick()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!m_worker) {
        QWidget::closeEvent(event);
        return;
    }
    // Closing in the middle would leave the run writing on its own; the operator may stop it, and
    // the window stays to show what was imported.
    event->ignore();
    if (m_stopRequested)
        return;
    if (presentBox({BoxKind::Confirmation, QStringLiteral("Confirm"),
                    QStringLiteral("An import is in progress. Stop it?"), true})
            == MessageResult::Yes
        && m_worker)
        m_stopRequested = true;
}

MessageResult TMainForm::presentBox(const BoxContent &content)
{
    if (QThread::currentThread() != thread()) {
        // The run waits here until the operator has answered on the window's thread; boxes and
        // status texts travel the same queue, so they keep their order.
        MessageResult result = MessageResult::Closed;
        QMetaObject::invokeMethod(
            this, [this, &content, &result] { result = presentBox(content); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    if (m_closing)
        return content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation
                   ? MessageResult::No
                   : MessageResult::Ok;
    return m_presentBox(content);
}

MessageResult TMainForm::showError(const QString &text)
{
    return presentBox({BoxKind::Error, QStringLiteral("Error"), text});
}

MessageResult TMainForm::askWarning(const QString &text)
{
    return presentBox({BoxKind::Warning, QStringLiteral("Warning"), text});
}

MessageResult TMainForm::askConfirmation(const QString &text)
{
    return presentBox({BoxKind::Confirmation, QStringLiteral("Confirm"), text});
}

MessageResult TMainForm::showInformation(const QString &text, const QString &details)
{
    return presentBox({BoxKind::Information, QStringLiteral("Information"), text, false, details});
}

void TMainForm::setStatusText(const QString &text, bool repaintNow)
{
    if (QThread::currentThread() != thread()) {
        // The window's thread is free to paint: a queued update is enough.
        QMetaObject::invokeMethod(
            this, [this, text] { setStatusText(text, false); }, Qt::QueuedConnection);
        return;
    }
    StatusBar1->showMessage(text);
    if (repaintNow)
        StatusBar1->repaint();
}

void TMainForm::showProgress(const QString &fileName, qint64 done, const char *unit)
{
    // Called for every few thousand rows: more than a few updates a second would only load the
    // window's thread.
    if (m_progressShown && m_sinceProgress.elapsed() < 250)
        return;
    m_progressShown = true;
    m_sinceProgress.start();
    const QLocale locale = QLocale::system();
    const QString amount
        = qstrcmp(unit, "bytes read") == 0
              ? locale.formattedDataSize(done, 1, QLocale::DataSizeSIFormat)
              : QStringLiteral("%1 %2").arg(locale.toString(done), QLatin1String(unit));
    setStatusText(QStringLiteral("Importing %1: %2").arg(fileName, amount), false);
}

void TMainForm::clearProgress()
{
    if (m_progressShown)
        setStatusText(QStringLiteral("Importing..."), false);
    m_progressShown = false;
}
