// Renders the main window into a PNG file: as the operator first sees it, or, given a version 5
// and a version 6 folder, in the middle of a real import of the first into the second (which is
// then stopped, leaving the version 6 files as they were). With --layout it prints the window's
// size and each control's place instead, a line each ("DF5Edit 16 32 505 21"), so that two
// platforms' windows can be compared.
#include "gui/MainForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>

static int printLayout(TMainForm &form)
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

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 2 && QByteArrayView(argv[1]) == "--layout") {
        TMainForm form([](const BoxContent &) { return MessageResult::Ok; });
        return printLayout(form);
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: render-window FILE.png [V5FOLDER V6FOLDER] | --layout\n");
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
        const QDeadlineTimer deadline(60000);
        while (form.isImporting() && !deadline.hasExpired()
               && !form.StatusBar1->currentMessage().startsWith(QStringLiteral("Importing ")))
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
    if (picture.size() != form.size() || !picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "render-window: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
