#include "app/MainForm.h"

#include <QApplication>
#include <QScreen>

namespace {

// Qt lets no exception cross its event loop: whatever a handler raises ends here and is shown in
// the unhandled-error box, after which the program goes on.
class ImportApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        bool handled = false;
        runHandler([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    ImportApplication app(argc, argv);
    TMainForm MainForm;
    MainForm.move(MainForm.screen()->availableGeometry().center() - MainForm.rect().center());
    MainForm.show();
    return app.exec();
}
