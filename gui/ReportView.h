#pragma once

#include "gui/MessageBoxes.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// What a run did, in a window the operator can resize, in a fixed-width font, to read, copy and
// save as text or JSON: the same file the command line's --report writes.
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

private:
    void saveReport();

    const ImportReport &m_report;
    QPlainTextEdit *m_text;
    QPushButton *m_save;
    FileChooser m_chooseFile;
    BoxPresenter m_presentBox = &showMessageBox;
};

// Qt's save dialog, opened in the home folder with a text and a JSON file type.
QString chooseReportFile(QWidget *parent);
