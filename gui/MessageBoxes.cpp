#include "gui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> makeMessageBox(const BoxContent &content, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent ? parent : QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(content.title);
    box->setTextFormat(Qt::PlainText);
    QString text = content.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    box->setText(text);
    if (!content.details.isEmpty())
        box->setDetailedText(content.details);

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
        box->setIcon(QMessageBox::Information);
        break;
    }
    if (content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&No"));
        box->setDefaultButton(content.noByDefault ? QMessageBox::No : QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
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
    default:
        return MessageResult::Closed;
    }
}

MessageResult showMessageBox(const BoxContent &content)
{
    const std::unique_ptr<QMessageBox> box = makeMessageBox(content);
    return messageResult(box->exec());
}
