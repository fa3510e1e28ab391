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
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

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

    // One fact a line, "file: key: value": columns line up in a fixed-width font, and a line is
    // never broken in the middle of a value.
    m_text->setReadOnly(true);
    m_text->setFont(fixedWidthFont());
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setPlainText(reportText(report, listLimit));

    auto *note = new QLabel(
        QStringLiteral("Lists longer than %1 entries are shortened here; Save Report... writes "
                       "every entry, as text or, for a name ending in .json, as JSON.")
            .arg(QLocale::system().toString(listLimit)),
        this);
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_save = buttons->addButton(QStringLiteral("Save Report..."), QDialogButtonBox::ActionRole);
    connect(m_save, &QPushButton::clicked, this, &ReportView::saveReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(note);
    layout->addWidget(buttons);

    // Wide enough for most lines, but never bigger than the screen.
    const QFontMetrics metrics(m_text->font());
    QSize size(metrics.horizontalAdvance(QLatin1Char('x')) * 100, metrics.lineSpacing() * 30);
    if (const QScreen *screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

void ReportView::saveReport()
{
    const QString path = m_chooseFile(this);
    if (path.isEmpty())
        return;
    // Never in place of a file of either data folder.
    if (const QString refused = refusedReportPath(path, m_report.v5Folder, m_report.v6Folder);
        !refused.isEmpty()) {
        m_presentBox({BoxKind::Error, QStringLiteral("Error"),
                      unhandledErrorText(refused.left(1).toUpper() + refused.mid(1))});
        return;
    }
    try {
        writeReport(path, m_report);
    } catch (const EImportError &error) {
        m_presentBox(
            {BoxKind::Error, QStringLiteral("Error"), unhandledErrorText(error.message())});
    }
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
