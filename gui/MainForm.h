#pragma once

#include "gui/FolderPicker.h"
#include "gui/MessageBoxes.h"

#include "importrun/ImportRun.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <exception>
#include <functional>
#include <memory>

class ImportWorker;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class QPushButton;
class QScrollArea;
class QStatusBar;

// The utility's one window: two folder fields, eight kinds to tick, Import and Close. The form
// keeps to layout and events; an import runs beside it in an ImportWorker, whose questions it
// answers with boxes and whose progress it shows in the status bar.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // The client area as designed, for a screen of 96 dots per inch.
    static constexpr QSize designedSize{618, 421};
    static constexpr int statusBarHeight = 19;

    explicit TMainForm(BoxPresenter presenter = &showMessageBox);
    ~TMainForm() override;

    // True from a press of Import until its run has ended and its last box has been shown.
    bool isImporting() const { return m_run != nullptr; }
    const ImportWorker *importWorker() const { return m_run.get(); }
    // "An import is in progress. Stop it?", while it waits for the operator's answer.
    QMessageBox *stopQuestion() const { return m_stopQuestion; }
    // In the status bar during a run: how far the kind under way has come.
    QProgressBar *progressBar() const { return m_progressBar; }

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    // Fits the window, its frame included, into the available area of its screen, keeping the
    // designed size wherever that fits (the controls scroll where it does not), and centres it
    // there. For a shown window, whose frame is known.
    void placeOnScreen();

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
    // A check box per import kind, made from the kind's row and named by it ("SystemCB").

    void FormCreate();
    void DF5BrowseClick();
    void DF6BrowseClick();
    void ImportBtnClick();
    void CloseBtnClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void answerQuestion(const BoxContent &content, MessageResult &answer);
    void showStatus(const QString &text);
    void showProgress(const QStringList &texts, int percent);
    void importEnded();
    void askToStop();
    void stopAnswered(int button);
    void lockControls(bool locked);
    QList<QWidget *> controlsLockedDuringImport() const;

    // The window's single catch site: an error that escapes a handler is shown in the
    // unhandled-error box, after which the program goes on. An error that ended a run says in
    // which file, with the run's report behind "Show Details...".
    void runHandler(const std::function<void()> &handler, const ImportReport *report = nullptr);
    void showUnhandledError(const std::exception &error, const ImportReport *report);

    void createControls();
    void layOut();
    void setKeyboardOrder();
    void connectHandlers();
    void browseInto(QLineEdit *field);
    ImportKindSet tickedKinds() const;

    BoxPresenter m_presentBox;
    FolderPicker m_folderPicker = &BrowseForFolder;
    QScrollArea *m_controlArea; // everything above the status bar
    QProgressBar *m_progressBar;
    std::array<QCheckBox *, importKinds.size()> m_kindBoxes; // in the order of importKinds
    std::unique_ptr<ImportWorker> m_run;                     // the run under way
    QPointer<QMessageBox> m_stopQuestion;
    bool m_stopAsked = false; // the operator said Yes to stopping it
    QList<bool> m_enabledBeforeImport;
    QPointer<QWidget> m_focusBeforeImport;
};
