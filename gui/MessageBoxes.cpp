/*
 * Turns a BoxContent into a QMessageBox and the button that ends it into a MessageResult.
 * showMessageBox builds the box, runs it and translates exec()'s value; makeMessageBox alone gives
 * a box that is not yet shown. With a report in the content, an extra button opens a ReportView as
 * a child of the box, which keeps a reference to that report.
 */
#include "gui/MessageBoxes.h"

#include "gui/ReportView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// "Show Details..." opens the whole report in a window of its own, over the box, which stays
// open. A box closes on any button of its row; this one is taken out of that.
void addReportButton(QMessageBox &box, const ImportReport &report)
{
    auto *button = new QPushButton(QStringLiteral("Show Details..."));
    button->setObjectName(QStringLiteral("showDetails"));
    // Else it takes Enter once clicked, and Enter in the summary would open the report again.
    button->setAutoDefault(false);
    box.addButton(button, QMessageBox::ActionRole);
    // Has to follow addButton, which is what connects the button to the row.
    if (auto *row = box.findChild<QDialogButtonBox *>())
        QObject::disconnect(button, &QAbstractButton::clicked, row, nullptr);
    QObject::connect(button, &QAbstractButton::clicked, &box, [&box, &report] {
        auto *view = new ReportView(report, &box);
        view->setAttribute(Qt::WA_DeleteOnClose);
        // Back in the summary, Enter is OK again.
        QObject::connect(view, &QDialog::finished, &box, [&box] {
            // Looked up when the view closes; null in a Yes / No box, whose default then stays as
            // it was.
            if (QAbstractButton *ok = box.button(QMessageBox::Ok)) {
                box.setDefaultButton(qobject_cast<QPushButton *>(ok));
                ok->setFocus();
            }
        });
        // Returns at once, so the view lives on the heap and deletes itself when closed.
        view->open();
    });
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const BoxContent &content, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent ? parent : QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(content.title);
    box->setTextFormat(Qt::PlainText);
    QString text = content.text;
    // Pairs first: "a\r\nb" becomes "a\nb", while replacing the lone CR first would give "a\n\nb",
    // an empty line too many.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    box->setText(text);

    switch (content.kind) {
    case BoxKind::Error:
    case BoxKind::UnhandledError:
        box->setIcon(QMessageBox::Critical);
        break;
    case BoxKind::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case BoxKind::Confirmation:
        box->setIcon(QMessageBox::Question);
        break;
    case BoxKind::Information:
        box->setIcon(content.warns ? QMessageBox::Warning : QMessageBox::Information);
        break;
    }
    if (content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&No"));
        box->setDefaultButton(content.noByDefault ? QMessageBox::No : QMessageBox::Yes);
        // Esc or closing the window counts as No, even where Enter means Yes.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    if (content.report)
        addReportButton(*box, *content.report);
    return box;
}

MessageResult messageResult(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return MessageResult::Yes;
    case QMessageBox::No:
        return MessageResult::No;
    case QMessageBox::Ok:
        return MessageResult::Ok;
    // Anything but these three buttons, such as 0 (NoButton), ends up here.
    default:
        return MessageResult::Closed;
    }
}

MessageResult showMessageBox(const BoxContent &content)
{
    const std::unique_ptr<QMessageBox> box = makeMessageBox(content);
    // exec() blocks until the box ends, so content and its report need to last only for this call.
    return messageResult(box->exec());
}
