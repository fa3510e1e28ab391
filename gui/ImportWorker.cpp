#include "gui/ImportWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

ImportWorker::ImportWorker(QObject *parent)
    : QObject(parent)
{}

ImportWorker::~ImportWorker()
{
    if (!m_thread)
        return;
    m_closing = true;
    m_stopRequested = true;
    // The run may be waiting for an answer: deliver its question, which is now answered unseen.
    while (!m_thread->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete m_thread;
}

void ImportWorker::start(const ImportRequest &request)
{
    Q_ASSERT(!m_thread);
    m_thread = QThread::create([this, request] {
        try {
            runImport(request, *this, m_report);
        } catch (...) {
            m_error = std::current_exception();
        }
    });
    connect(m_thread, &QThread::finished, this, &ImportWorker::finished);
    m_thread->start();
}

bool ImportWorker::hasEnded() const
{
    return m_thread && m_thread->isFinished();
}

MessageResult ImportWorker::ask(const BoxContent &content)
{
    MessageResult answer = content.kind == BoxKind::Warning || content.kind == BoxKind::Confirmation
                               ? MessageResult::No
                               : MessageResult::Ok;
    const ImportProgress::OperatorWait waiting(m_progress);
    // Queued behind the status texts sent before, so that the window shows them in order.
    QMetaObject::invokeMethod(
        this,
        [this, &content, &answer] {
            if (!m_closing)
                emit questionAsked(content, answer);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

MessageResult ImportWorker::showError(const QString &text)
{
    return ask({BoxKind::Error, QStringLiteral("Error"), text});
}

MessageResult ImportWorker::askWarning(const QString &text)
{
    return ask({BoxKind::Warning, QStringLiteral("Warning"), text});
}

MessageResult ImportWorker::askConfirmation(const QString &text)
{
    return ask({BoxKind::Confirmation, QStringLiteral("Confirm"), text});
}

MessageResult ImportWorker::showInformation(const QString &text, const QString &)
{
    // The summary is the run's last word: the window shows it once the run has ended, with the
    // whole report behind it rather than the shortened text that comes with it.
    m_summary = text;
    return MessageResult::Ok;
}

void ImportWorker::setStatusText(const QString &text, bool)
{
    // The window's thread is free to paint: the text shows without being forced.
    emit statusChanged(text);
}

void ImportWorker::startRun(const std::vector<PlannedKind> &kinds)
{
    m_progress.startRun(kinds);
}

void ImportWorker::startKind(const QString &fileName, int number, int count)
{
    m_progress.startKind(fileName, number, count);
    emit progressChanged(m_progress.statusTexts(), m_progress.percent());
}

void ImportWorker::showProgress(qint64 done, qint64 total, ProgressUnit unit)
{
    // Called every few thousand rows: more than a few updates a second would only load the
    // window's thread.
    if (m_progress.update(done, total, unit))
        emit progressChanged(m_progress.statusTexts(), m_progress.percent());
}

void ImportWorker::clearProgress()
{
    m_progress.endKind();
}
