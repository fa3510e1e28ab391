#pragma once

#include "gui/MessageBoxes.h"

#include "report/ReportWriter.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What a run did, in a window the operator can resize, in a fixed-width font, to read, search,
// copy and save as text or JSON: the same file the command line's --report writes. It opens at
// the first thing to look at (reportStart); Ctrl+F finds, F3 and Enter find the next,
// Shift+F3 and Shift+Enter the one before; Ctrl+Home and Ctrl+End go to either end.
class ReportView : public QDialog
{
    Q_OBJECT

public:
    // Lists in the view are shortened after this many entries; a saved report keeps them whole.
    static constexpr int listLimit = 10000;

    // The report must outlive the view.
    explicit ReportView(const ImportReport &report, QWidget *parent = nullptr);

    // Asks where to save; an empty name: cancelled. Qt's save dialog by default.
    using FileChooser = std::function<QString(QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Shows the error when a report cannot be saved.
    void setBoxPresenter(BoxPresenter presenter) { m_presentBox = std::move(presenter); }

    QPlainTextEdit *text() const { return m_text; }
    QPushButton *saveButton() const { return m_save; }
    QWidget *findBar() const { return m_findBar; }
    QLineEdit *findField() const { return m_findField; }
    QLabel *findNote() const { return m_findNote; }
    QLabel *savedNote() const { return m_saved; } // where the report was saved

    // Selects the next (or the one before) of what the find field holds, from the selection on,
    // going round at the end; false when the report has none.
    bool findNext(bool backwards = false);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openFindBar();
    void closeFindBar();
    void saveReport();
    QWidget *makeFindBar();

    const ImportReport &m_report;
    QPlainTextEdit *m_text;
    QPushButton *m_save;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_findNote = nullptr;
    QLabel *m_saved = nullptr;
    ReportStart m_start;
    bool m_shown = false;
    FileChooser m_chooseFile;
    BoxPresenter m_presentBox = &showMessageBox;
};

// Qt's save dialog, opened in the home folder with a text and a JSON file type.
QString chooseReportFile(QWidget *parent);
