#pragma once

#include "importrun/ImportRun.h"
#include "core/UserMessages.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStatusBar;

// A message box as the program shows it; the unhandled-error box is the fifth kind.
enum class BoxKind { Error, Warning, Confirmation, Information, UnhandledError };

struct BoxContent
{
    BoxKind kind;
    QString title;
    QString text; // lines separated by CR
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
class TMainForm : public QWidget, public UserMessages
{
    Q_OBJECT

public:
    explicit TMainForm(BoxPresenter presenter = &showMessageBox);

    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    MessageResult showError(const QString &text) override;
    MessageResult askWarning(const QString &text) override;
    MessageResult askConfirmation(const QString &text) override;
    MessageResult showInformation(const QString &text) override;
    void setStatusText(const QString &text, bool repaintNow) override;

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

private:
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
};
