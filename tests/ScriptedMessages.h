#pragma once

#include "core/UserMessages.h"

#include <QList>
#include <QStringList>

// An operator that records every box as "Title: text" and answers Yes/No questions from a script
// (No once the script is used up).
class ScriptedMessages : public UserMessages
{
public:
    QStringList boxes;
    QList<MessageResult> answers;
    QString statusText;
    QStringList statusHistory; // every text set, with "!" in front when a repaint was asked for
    // Every amount of progress told: "done of total rows", "of about" for an estimated total.
    QStringList progress;

    MessageResult showError(const QString &text) override
    {
        return record("Error", text, MessageResult::Ok);
    }
    MessageResult askWarning(const QString &text) override
    {
        return record("Warning", text, next());
    }
    MessageResult askConfirmation(const QString &text) override
    {
        return record("Confirm", text, next());
    }
    QString details; // of the last information box

    MessageResult showInformation(const QString &text, const QString &details) override
    {
        this->details = details;
        return record("Information", text, MessageResult::Ok);
    }
    void setStatusText(const QString &text, bool repaintNow) override
    {
        statusText = text;
        statusHistory << (repaintNow ? QStringLiteral("!") : QString()) + text;
    }

    void showProgress(qint64 done, qint64 total, ProgressUnit unit) override
    {
        progress << QStringLiteral("%1 %2 %3 %4")
                        .arg(done)
                        .arg(unit == ProgressUnit::RowsOfEstimate ? "of about" : "of")
                        .arg(total)
                        .arg(unit == ProgressUnit::Bytes ? "bytes" : "rows");
    }

private:
    MessageResult next() { return answers.isEmpty() ? MessageResult::No : answers.takeFirst(); }
    MessageResult record(const char *title, const QString &text, MessageResult result)
    {
        boxes << QLatin1String(title) + QStringLiteral(": ") + text;
        return result;
    }
};
