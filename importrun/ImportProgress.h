#pragma once

#include "core/UserMessages.h"

#include <QElapsedTimer>
#include <QString>

// What the operator is shown of the kind under way: its file, its place among the chosen kinds,
// how far it has come and, after a few seconds of work, the time left. The window shows it in its
// status bar beside a progress bar, the command line on one line of a terminal; both show it at
// most a few times a second, so that it costs the import nothing.
class ImportProgress
{
public:
    static constexpr qint64 interval = 250;       // ms between two updates shown
    static constexpr qint64 estimateAfter = 3000; // ms of work before the time left is told

    void startKind(const QString &fileName, int number, int count);
    // Takes how far the kind has come (total -1: not known). True when it
    // is to be shown now: the first time in a kind, then every interval.
    bool update(qint64 done, qint64 total, ProgressUnit unit);
    bool update(qint64 done, qint64 total, ProgressUnit unit, qint64 nowMs); // a clock of its own

    // "Importing Accounts.db (kind 3 of 8): 151,552 of 400,000 rows, 12 s left"
    QString statusText() const;
    // "Accounts.db (kind 3 of 8): 151,552 of 400,000 rows, 37%, 12 s left", within 80 columns
    QString terminalLine() const;
    // The share done, 0 to 100 (0 before anything is read); -1 when the total is not known.
    int percent() const;

private:
    QString amounts(bool withPercent) const;

    QString m_fileName;
    int m_number = 0;
    int m_count = 0;
    bool m_started = false; // an amount has come in this kind
    bool m_bytes = false;   // the amounts are bytes, not rows
    qint64 m_done = 0;
    qint64 m_total = -1;
    qint64 m_firstDone = 0; // the first amount of the kind, and when it came
    qint64 m_firstAt = -1;
    qint64 m_shownAt = -1; // -1: nothing shown yet in the kind
    qint64 m_secondsLeft = -1;
    QElapsedTimer m_clock;
};
