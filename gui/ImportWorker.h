#pragma once

#include "gui/MessageBoxes.h"

#include "core/UserMessages.h"
#include "report/RunReport.h"
#include "importrun/ImportProgress.h"
#include "importrun/ImportRun.h"

#include <QObject>

#include <atomic>
#include <exception>

class QThread;

// One import run on a thread of its own, so that the window keeps answering while it works. What
// the run says reaches the window's thread as signals: status texts and progress as they come,
// questions as calls that wait there until the operator has answered.
class ImportWorker : public QObject, private UserMessages
{
    Q_OBJECT

public:
    explicit ImportWorker(QObject *parent = nullptr);
    // A run still under way is stopped, and what it asks meanwhile is answered No unseen: it never
    // outlives the window it talks to.
    ~ImportWorker() override;

    void start(const ImportRequest &request);
    // Asks the run to stop; the kind under way keeps its old version 6 file.
    void requestStop() { m_stopRequested = true; }
    // The run's thread has ended; finished() may still be on its way.
    bool hasEnded() const;

    // Once finished() has come: what the run did and how it ended, and the summary it had to show
    // (empty when it ended before importing or no kind was ticked).
    const ImportReport &report() const { return m_report; }
    const QString &summary() const { return m_summary; }
    std::exception_ptr error() const { return m_error; } // what escaped the run, if anything

signals:
    void statusChanged(const QString &text);
    // How far the run has come, at the start of each kind and a few times a second: the status
    // text and ever shorter forms of it (to show the first that fits), and the whole run's share
    // done (0 to 100).
    void progressChanged(const QStringList &texts, int percent);
    // A box to show on the window's thread; answer (No or OK until then) takes the button that
    // ended it. Connect directly: the run waits for the answer.
    void questionAsked(const BoxContent &content, MessageResult &answer);
    void finished();

private:
    // Called on the run's thread.
    MessageResult showError(const QString &text) override;
    MessageResult askWarning(const QString &text) override;
    MessageResult askConfirmation(const QString &text) override;
    MessageResult showInformation(const QString &text, const QString &details) override;
    void setStatusText(const QString &text, bool repaintNow) override;
    void startRun(const std::vector<PlannedKind> &kinds) override;
    void startKind(const QString &fileName, int number, int count) override;
    void showProgress(qint64 done, qint64 total, ProgressUnit unit) override;
    void clearProgress() override;
    bool stopRequested() const override { return m_stopRequested; }

    // The one place where the run's thread waits for the window's.
    MessageResult ask(const BoxContent &content);

    QThread *m_thread = nullptr;
    std::atomic<bool> m_stopRequested = false;
    bool m_closing = false; // on the window's thread: no more boxes

    // Written by the run's thread until it ends.
    ImportReport m_report;
    QString m_summary;
    std::exception_ptr m_error;
    ImportProgress m_progress;
};
