#pragma once

#include "core/UserMessages.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What the operator is shown of a run under way: the kind's file, its place among the chosen
// kinds and how far it has come, then the share of the whole run done and, after a few seconds of
// work, the time the rest will take. The window shows it in its status bar beside a progress bar,
// the command line on one line of a terminal; both show it at most a few times a second, so that
// it costs the import nothing.
//
// The whole run is measured in the work the run planned for each kind (about its version 5 file's
// size): the kind under way stands for its work times the share of its own amounts (rows or
// bytes) done. The time left is what is left of the run's work at the recent rate, which is
// measured only while a kind does its work, from its first amount to its end, and never while a
// box waits for the operator: what comes before a kind's first amount (its question, a private copy
// of the source) is no measure of it.
class ImportProgress
{
public:
    // Milliseconds from any fixed start.
    using Clock = std::function<qint64()>;

    static constexpr qint64 interval = 250;       // ms between two updates shown
    static constexpr qint64 estimateAfter = 3000; // ms of work before the time left is told
    // The rate's memory in ms: the work of that long ago weighs about a third of the latest.
    static constexpr double smoothing = 3000;

    // A steady clock of its own unless one is given.
    explicit ImportProgress(Clock clock = {});

    // The run's kinds, before its first: what the whole run is measured in.
    void startRun(const std::vector<PlannedKind> &kinds);
    // The kind of that place in the run (number from 1) begins.
    void startKind(const QString &fileName, int number, int count);
    // Takes how far the kind has come (total -1: not known; with RowsOfEstimate, an estimate that
    // may be more or less than the rows there are). True when it is to be shown now: the first
    // time in a kind, then every interval.
    bool update(qint64 done, qint64 total, ProgressUnit unit);
    // The kind has ended: whatever of it was not yet told is done.
    void endKind();

    // While one lives, a box waits for the operator: that time is no work.
    class OperatorWait
    {
    public:
        explicit OperatorWait(ImportProgress &progress);
        ~OperatorWait();
        OperatorWait(const OperatorWait &) = delete;
        OperatorWait &operator=(const OperatorWait &) = delete;

    private:
        ImportProgress &m_progress;
        qint64 m_begin;
    };

    // "Importing Accounts.db (kind 3 of 8): 151,552 of 400,000 rows; all kinds 41%, 22 s left"
    QString statusText() const;
    // The same, then ever shorter forms of it, as terminalLine shortens it: to show the first that
    // fits.
    QStringList statusTexts() const;
    // The same without "Importing", within room characters: the less a part tells, the sooner it
    // is shortened or left out, the file name last.
    QString terminalLine(qsizetype room) const;
    // The room for a line on a terminal of that many columns (0: not known, taken as 80): one
    // column less, so that the cursor never passes to the next line.
    static qsizetype lineRoom(int columns);
    // The whole run's share done, 0 to 100.
    int percent() const;

private:
    // The steps by which a line is shortened, in turn.
    enum Shortening {
        Full,
        PlaceWords,    // "(kind 3 of 8)" becomes "(3/8)"
        AmountWords,   // "151,552 of 400,000 rows": "151,552/400,000"
        ShareWords,    // "all kinds 41%": "all 41%"
        TimeLeftWords, // "22 s left": "22 s"
        NoAmounts,
        NoPlace,
        NoTimeLeft,
        NoShare,
    };

    QString line(Shortening shortening) const;
    QString amounts(bool fewWords) const;
    qint64 workTime() const; // on the clock, but for the time the operator was asked
    double kindShare() const;
    double runWorkDone() const;
    void measure(qint64 now);
    void estimate();

    Clock m_clock;
    std::vector<qint64> m_kindWork; // of each kind of the run, in order
    qint64 m_runWork = 0;

    QString m_fileName;
    int m_number = 0;
    int m_count = 0;
    qint64 m_workBefore = 0; // of the kinds before this one
    qint64 m_workOfKind = 0;
    bool m_started = false; // an amount has come in this kind
    bool m_ended = false;
    bool m_bytes = false;     // the amounts are bytes, not rows
    bool m_estimated = false; // the total is an estimate
    qint64 m_done = 0;
    qint64 m_total = -1;
    qint64 m_shownAt = -1; // -1: nothing shown yet in the kind

    qint64 m_waited = 0;      // ms that boxes waited for the operator
    bool m_measuring = false; // from a kind's first amount to its end
    qint64 m_measuredAt = 0;  // the work time and the run's work done when last measured
    double m_measuredWork = 0;
    double m_recentWork = 0; // work done and ms it took, each part fading with its age
    double m_recentMs = 0;
    qint64 m_workedMs = 0; // measured in all
    qint64 m_secondsLeft = -1;
};
