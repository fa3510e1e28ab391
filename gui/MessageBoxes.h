#pragma once

#include "core/UserMessages.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;
struct ImportReport;

// A message box as the program shows it; the unhandled-error box is the fifth kind.
enum class BoxKind { Error, Warning, Confirmation, Information, UnhandledError };

struct BoxContent
{
    BoxKind kind;
    QString title;
    QString text;             // lines separated by CR
    bool noByDefault = false; // Yes / No boxes: No is the default button instead of Yes
    // Behind "Show Details...": what the run did, in a report view of its own. It must outlive
    // the box.
    const ImportReport *report = nullptr;
};

// Builds the real box: title, icon, buttons, default and escape buttons. Without a parent the
// box belongs to the active window.
std::unique_ptr<QMessageBox> makeMessageBox(const BoxContent &content, QWidget *parent = nullptr);

// Which of our answers a box's button stands for.
MessageResult messageResult(int button);

// Shows a box modally and returns the button that ended it: the real box by default, a recorder
// in the tests.
using BoxPresenter = std::function<MessageResult(const BoxContent &)>;
MessageResult showMessageBox(const BoxContent &content);
