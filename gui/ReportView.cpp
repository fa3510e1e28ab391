#include "gui/ReportView.h"

#include "gui/FolderPicker.h"

#include "core/Errors.h"
#include "report/RunReport.h"
#include "report/ReportWriter.h"
#include "importrun/ImportRun.h"
#include "importrun/ReportFile.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The system's fixed-width font; where the platform names none (Qt's offscreen platform on Windows
// gives its general font), the first fixed-width family there is, at the same size.
QFont fixedWidthFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch())
        return font;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            font.setFamilies({family});
            break;
        }
    }
    return font;
}

} // namespace

ReportView::ReportView(const ImportReport &report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_text(new QPlainTextEdit(this))
    , m_chooseFile(&chooseReportFile)
{
    setWindowTitle(QStringLiteral("Import Report"));
    setSizeGripEnabled(true);

    // Laid out in columns: they line up in a fixed-width font, and a line is never broken in the
    // middle of a value. Read-only, but with a cursor the keys move (Ctrl+Home, Ctrl+End, Shift
    // to select), which the find goes on from.
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(fixedWidthFont());
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(reportText(report, listLimit, &m_start));

    auto *note = new QLabel(
        QStringLiteral("Lists longer than %1 entries are shortened here; Save Report... writes "
                       "every entry, as text or, for a name ending in .json, as JSON.")
            .arg(QLocale::system().toString(listLimit)),
        this);
    note->setWordWrap(true);
    m_saved = new QLabel(this);
    m_saved->setObjectName(QStringLiteral("savedNote"));
    m_saved->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_saved->setWordWrap(true);
    m_saved->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_save = buttons->addButton(QStringLiteral("Save Report..."), QDialogButtonBox::ActionRole);
    connect(m_save, &QPushButton::clicked, this, &ReportView::saveReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter belongs to the find field: no button takes it, so it never closes the view.
    for (QAbstractButton *button : buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setAutoDefault(false);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(makeFindBar());
    layout->addWidget(note);
    layout->addWidget(m_saved);
    layout->addWidget(buttons);

    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &ReportView::openFindBar);
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this,
            [this] { findNext(false); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
            [this] { findNext(true); });

    // Wide enough for most lines, but never bigger than the screen.
    const QFontMetrics metrics(m_text->font());
    QSize size(metrics.horizontalAdvance(QLatin1Char('x')) * 100, metrics.lineSpacing() * 30);
    if (const QScreen *screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

QWidget *ReportView::makeFindBar()
{
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findField = new QLineEdit(m_findBar);
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->installEventFilter(this);
    m_findNote = new QLabel(m_findBar);
    auto *label = new QLabel(QStringLiteral("&Find:"), m_findBar);
    label->setBuddy(m_findField);
    auto *next = new QPushButton(QStringLiteral("&Next"), m_findBar);
    auto *previous = new QPushButton(QStringLiteral("&Previous"), m_findBar);
    for (QPushButton *button : {next, previous})
        button->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    // Found as it is typed, from where the last find began.
    connect(m_findField, &QLineEdit::textEdited, this, [this] {
        QTextCursor cursor = m_text->textCursor();
        cursor.setPosition(cursor.selectionStart());
        m_text->setTextCursor(cursor);
        findNext(false);
    });
    auto *layout = new QHBoxLayout(m_findBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(m_findField, 1);
    layout->addWidget(next);
    layout->addWidget(previous);
    layout->addWidget(m_findNote, 1);
    m_findBar->hide();
    return m_findBar;
}

void ReportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The first thing to look at, under its kind's heading where both fit on the screen, else
    // under the two lines before it.
    const qint64 lines = m_text->viewport()->height() / QFontMetrics(m_text->font()).lineSpacing();
    const qint64 top
        = m_start.line - m_start.heading < lines - 2 ? m_start.heading : m_start.line - 2;
    const QTextCursor start(m_text->document()->findBlockByNumber(int(m_start.line)));
    m_text->setTextCursor(start);
    m_text->verticalScrollBar()->setValue(int(std::max<qint64>(top, 0)));
    // Marked, so that the eye finds it among the lines around.
    QTextEdit::ExtraSelection mark;
    mark.cursor = start;
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(48); // the text stays as readable as the selection's in any theme
    mark.format.setBackground(tint);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    m_text->setExtraSelections({mark});
}

bool ReportView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        // Esc closes the find bar, not the view.
        if (key->key() == Qt::Key_Escape) {
            closeFindBar();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ReportView::openFindBar()
{
    m_findBar->show();
    m_findField->setFocus();
    m_findField->selectAll();
}

void ReportView::closeFindBar()
{
    m_findBar->hide();
    m_findNote->clear();
    m_text->setFocus();
}

bool ReportView::findNext(bool backwards)
{
    const QString wanted = m_findField->text();
    if (wanted.isEmpty()) {
        m_findNote->clear();
        return false;
    }
    if (m_findBar->isHidden())
        m_findBar->show();
    const QTextDocument::FindFlags flags
        = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    const QTextCursor before = m_text->textCursor();
    bool found = m_text->find(wanted, flags);
    if (!found) { // round from the other end
        QTextCursor cursor = before;
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        m_text->setTextCursor(cursor);
        found = m_text->find(wanted, flags);
        if (!found)
            m_text->setTextCursor(before);
    }
    m_findNote->setText(found ? QString() : QStringLiteral("Not found"));
    return found;
}

void ReportView::saveReport()
{
    const QString path = m_chooseFile(this);
    if (path.isEmpty())
        return;
    const auto fail = [this](const QString &message) {
        m_saved->hide();
        m_presentBox({BoxKind::Error, QStringLiteral("Error"), unhandledErrorText(message)});
    };
    // Never in place of a file of either data folder.
    if (const QString refused = refusedReportPath(path, m_report.v5Folder, m_report.v6Folder);
        !refused.isEmpty()) {
        fail(refused.left(1).toUpper() + refused.mid(1));
        return;
    }
    try {
        writeReport(path, m_report);
    } catch (const EImportError &error) {
        fail(error.message());
        return;
    }
    m_saved->setText(QStringLiteral("Saved as ")
                     + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    m_saved->show();
}

QString chooseReportFile(QWidget *parent)
{
    const NoStoredSettings noSettings; // outlives the dialog, which writes as it goes
    QFileDialog dialog(parent, QStringLiteral("Save Report"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString text = QStringLiteral("Text (*.txt)");
    const QString json = QStringLiteral("JSON (*.json)");
    dialog.setNameFilters({text, json});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        dialog.setDefaultSuffix(filter == json ? QStringLiteral("json") : QStringLiteral("txt"));
    });
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QStringLiteral("Import report.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}
