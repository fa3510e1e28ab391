#include "gui/MainForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TMainForm MainForm;
    MainForm.show();
    // The window manager frames the window before it is first exposed; only then is the frame's
    // size known, which placing the window on the screen needs.
    const QDeadlineTimer deadline(1000);
    while (!MainForm.windowHandle()->isExposed() && !deadline.hasExpired())
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    MainForm.placeOnScreen();
    return app.exec();
}
