#pragma once

#include "importrun/ImportRun.h"
#include "core/UserMessages.h"

#include <QWidget>

#include <QElapsedTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStatusBar;
class QThread;

// A message box as the program shows it; the unhandled-error box is the fifth kind.
enum class BoxKind { Error, Warning, Confirmation, Information, UnhandledError };

struct BoxContent
{
    BoxKind kind;
    QString title;
    QString text;             // lines separated by CR
    bool noByDefault = false; // Yes / No boxes: No is the default button instead of Yes
    QString details{};        // behind "Show Details...": the run's report with the summary
};

// Builds the real box: title, icon, buttons, default and escape buttons.
std::unique_ptr<QMessageBox> makeMessageBox(const BoxContent &content);

// Shows a box modally and returns the button that ended it: the real box by default, a recorder
// in the tests.
using BoxPresenter = std::function<MessageResult(const BoxContent &)>;
MessageResult showMessageBox(const BoxContent &content);

// Lets the operator pick a folder. On true, folder holds the chosen path.
using FolderPicker = std::function<bool(QWidget *owner, const QString &title, QString &folder)>;
bool BrowseForFolder(QWidget *owner, const QString &title, QString &folder);

// Centres a shown window, its frame included, on the available area of its screen.
void centreOnScreen(QWidget &window);

// The utility's one window: two folder fields, eight kinds to tick, Import and Close.
// An import runs on a thread of its own so that the window keeps answering; the messages it sends
// are carried over to the window's thread, the boxes waiting there for the operator's answer.
class TMainForm : public QWidget, public UserMessages
{
    Q_OBJECT

public:
    explicit TMainForm(BoxPresenter presenter = &showMessageBox);
    ~TMainForm() override;

    // True from a press of Import until its run has ended and its last box has been shown.
    bool isImporting() const { return m_worker != nullptr; }

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    MessageResult showError(const QString &text) override;
    MessageResult askWarning(const QString &text) override;
    MessageResult askConfirmation(const QString &text) override;
    MessageResult showInformation(const QString &text, const QString &details) override;
    void setStatusText(const QString &text, bool repaintNow) override;
    void showProgress(const QString &fileName, qint64 done, const char *unit) override;
    void clearProgress() override;
    bool stopRequested() const override { return m_stopRequested.load(); }

    QLabel *Label1;
    QLineEdit *DF5Edit;
    QPushButton *DF5Browse;
    QLabel *Label2;
    QLineEdit *DF6Edit;
    QPushButton *DF6Browse;
    QPushButton *ImportBtn;
    QStatusBar *StatusBar1;
    QPushButton *CloseBtn;
    QLabel *Label3;
    QCheckBox *SystemCB;
    QCheckBox *LanguageCB;
    QCheckBox *AccountsCB;
    QCheckBox *RingCB;
    QCheckBox *TourneyCB;
    QCheckBox *BuddyCB;
    QCheckBox *BlacklistCB;
    QCheckBox *PlayerNotesCB;

    void FormCreate();
    void DF5BrowseClick();
    void DF6BrowseClick();
    void ImportBtnClick();
    void CloseBtnClick();

signals:
    // A run has ended: its summary or error has been shown and the controls are back.
    void importFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Shows a box on the window's thread, whichever thread asks, and returns its answer.
    MessageResult presentBox(const BoxContent &content);
    void importEnded();
    QList<QWidget *> controlsLockedDuringImport() const;

    // The window's single catch site: an error that escapes a handler is shown in the
    // unhandled-error box, after which the program goes on.
    void runHandler(const std::function<void()> &handler);
    void showUnhandledError(const std::exception &error);

    void createControls();
    void setKeyboardOrder();
    void connectHandlers();
    void browseInto(QLineEdit *field);
    QCheckBox *checkBoxFor(ImportKind kind) const;
    ImportKindSet tickedKinds() const;

    BoxPresenter m_presentBox;
    FolderPicker m_folderPicker = &BrowseForFolder;

    QThread *m_worker = nullptr;   // the run under way
    std::exception_ptr m_runError; // what escaped the run, shown once it has ended
    std::atomic<bool> m_stopRequested = false;
    std::atomic<bool> m_closing = false; // the window is going away: no more boxes
    QList<bool> m_enabledBeforeImport;
    QElapsedTimer m_sinceProgress; // on the worker: progress is shown a few times a second
    bool m_progressShown = false;
};
