#pragma once

#include "core/UserMessages.h"

#include <QElapsedTimer>

// The operator's messages as one kind's import gets them, passed on unchanged, with the time its
// boxes waited for the operator counted: a question may wait for hours, and the kind's time is the
// time it worked. Every member of UserMessages is passed on.
class TimedMessages : public UserMessages
{
public:
    explicit TimedMessages(UserMessages &messages)
        : m_messages(messages)
    {}

    qint64 waitedMilliseconds() const { return m_waited; }

    MessageResult showError(const QString &text) override
    {
        return timed([&] { return m_messages.showError(text); });
    }
    MessageResult askWarning(const QString &text) override
    {
        return timed([&] { return m_messages.askWarning(text); });
    }
    MessageResult askConfirmation(const QString &text) override
    {
        return timed([&] { return m_messages.askConfirmation(text); });
    }
    MessageResult showInformation(const QString &text, const QString &details) override
    {
        return timed([&] { return m_messages.showInformation(text, details); });
    }
    void setStatusText(const QString &text, bool repaintNow) override
    {
        m_messages.setStatusText(text, repaintNow);
    }
    void startRun(const std::vector<PlannedKind> &kinds) override { m_messages.startRun(kinds); }
    void startKind(const QString &fileName, int number, int count) override
    {
        m_messages.startKind(fileName, number, count);
    }
    void showProgress(qint64 done, qint64 total, ProgressUnit unit) override
    {
        m_messages.showProgress(done, total, unit);
    }
    void clearProgress() override { m_messages.clearProgress(); }
    bool stopRequested() const override { return m_messages.stopRequested(); }

private:
    template<typename Box>
    MessageResult timed(const Box &box)
    {
        QElapsedTimer timer;
        timer.start();
        const MessageResult result = box();
        m_waited += timer.elapsed();
        return result;
    }

    UserMessages &m_messages;
    qint64 m_waited = 0;
};
