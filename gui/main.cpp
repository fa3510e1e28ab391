#include "gui/MainForm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TMainForm MainForm;
    MainForm.show(); // the frame's size is known once shown
    centreOnScreen(MainForm);
    return app.exec();
}
