// Renders the main window, as the operator first sees it, into a PNG file.
#include "gui/MainForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-window FILE.png\n");
        return 2;
    }
    TMainForm form;
    form.DF5Edit->setText(QStringLiteral("/home/operator/.local/share/Tablewright 5/"));
    form.DF6Edit->setText(QStringLiteral("/home/operator/.local/share/Tablewright 6/"));
    const QPixmap picture = form.grab();
    if (picture.size() != form.size() || !picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "render-window: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
