// Renders the main window into a PNG file: as the operator first sees it, or, given a version 5
// and a version 6 folder, in the middle of a real import of the first into the second (which is
// then stopped, leaving the version 6 files as they were), or with --summary the summary box at
// the end of that import and the report view behind its "Show Details...". With --layout it
// prints the window's size and each control's place instead, a line each ("DF5Edit 16 32 505 21"),
// so that two platforms' windows can be compared.
#include "gui/MainForm.h"
#include "gui/ReportView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

#include <cstdio>

namespace {

bool save(const QPixmap &picture, QSize size, const char *file)
{
    if (picture.size() == size && picture.save(QString::fromLocal8Bit(file)))
        return true;
    std::fprintf(stderr, "render-window: cannot write %s\n", file);
    return false;
}

// Shows a widget as the operator would see it, and takes its picture.
QPixmap shown(QWidget &widget)
{
    widget.show();
    QCoreApplication::processEvents();
    return widget.grab();
}

// The whole import, every question answered Yes; the summary and its report are taken as they
// show at the end.
int renderSummary(char *argv[])
{
    bool taken = false;
    bool saved = true;
    TMainForm form([&](const BoxContent &content) {
        if (content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation)
            return MessageResult::Yes;
        if (content.kind == BoxKind::Information && content.report) {
            taken = true;
            const std::unique_ptr<QMessageBox> box = makeMessageBox(content);
            const QPixmap summary = shown(*box);
            saved = save(summary, box->size(), argv[2]);
            // It opens where the summary sends the operator: the first row skipped.
            ReportView view(*content.report);
            view.resize(920, 460);
            const QPixmap report = shown(view);
            saved = save(report, view.size(), argv[3]) && saved;
        }
        return MessageResult::Ok;
    });
    form.DF5Edit->setText(QString::fromLocal8Bit(argv[4]));
    form.DF6Edit->setText(QString::fromLocal8Bit(argv[5]));
    form.show();
    form.ImportBtn->click();
    while (form.isImporting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!taken)
        std::fprintf(stderr, "render-window: the import ended without a summary\n");
    return taken && saved ? 0 : 1;
}

int printLayout(TMainForm &form)
{
    // Shown, so that every control has its final place.
    form.show();
    QCoreApplication::processEvents();
    std::printf("TMainForm 0 0 %d %d\n", form.width(), form.height());
    // Every named control, wherever it sits, in the window's coordinates; Qt's own parts aside.
    for (const QWidget *control : form.findChildren<QWidget *>()) {
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QPoint place = control->mapTo(&form, QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", qPrintable(name), place.x(), place.y(), control->width(),
                    control->height());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--summary") == 0)
        return renderSummary(argv);
    if (argc == 2 && qstrcmp(argv[1], "--layout") == 0) {
        TMainForm form([](const BoxContent &) { return MessageResult::Ok; });
        return printLayout(form);
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: render-window FILE.png [V5FOLDER V6FOLDER]\n"
                             "       render-window --summary SUMMARY.png REPORT.png V5FOLDER "
                             "V6FOLDER\n"
                             "       render-window --layout\n");
        return 2;
    }
    const bool midImport = argc == 4;
    // No one is there to answer: go ahead with every question, and stop once the picture is taken.
    TMainForm form([](const BoxContent &content) {
        return content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation
                   ? MessageResult::Yes
                   : MessageResult::Ok;
    });
    form.DF5Edit->setText(QStringLiteral("/home/operator/.local/share/Tablewright 5/"));
    form.DF6Edit->setText(QStringLiteral("/home/operator/.local/share/Tablewright 6/"));
    QPixmap picture;
    if (midImport) {
        form.DF5Edit->setText(QString::fromLocal8Bit(argv[2]));
        form.DF6Edit->setText(QString::fromLocal8Bit(argv[3]));
        form.ImportBtn->click();
        // Taken once the time left shows, a few seconds into the run, while a database's rows
        // are copied.
        const QDeadlineTimer deadline(60000);
        const auto taken = [&form] {
            static const QRegularExpression timeLeft(
                QStringLiteral(" rows; .*, [0-9]+ (s|min)( left)?$"));
            return timeLeft.match(form.StatusBar1->currentMessage()).hasMatch();
        };
        while (form.isImporting() && !deadline.hasExpired() && !taken())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!form.isImporting()) {
            std::fprintf(stderr, "render-window: the import ended before showing progress\n");
            return 1;
        }
        picture = form.grab();
        form.CloseBtn->click();
        if (QMessageBox *question = form.stopQuestion())
            question->button(QMessageBox::Yes)->click();
        while (form.isImporting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    } else {
        picture = form.grab();
    }
    return save(picture, form.size(), argv[1]) ? 0 : 1;
}
