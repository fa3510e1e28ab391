#pragma once

#include <QString>

#include <vector>

// What the amounts of a kind's progress count: rows of a counted total, bytes, or rows of a total
// that is only an estimate (there may be fewer rows, or rarely more).
enum class ProgressUnit { Rows, Bytes, RowsOfEstimate };

// A kind that a run is to import: its file, and how much work its import is, in bytes of a
// database's version 5 file (0 when there is no file).
struct PlannedKind
{
    QString fileName;
    qint64 work = 0;
};

// Which button ended a message box, in the platform's codes; callers test for Yes alone.
enum class MessageResult { Ok = 1, Closed = 2, Yes = 6, No = 7 };

// The only way the import run and the importers talk to the operator: four modal boxes and the
// status text. The window shows real boxes, the command line writes to the terminal, and the tests
// script the answers.
class UserMessages
{
public:
    virtual ~UserMessages() = default;

    virtual MessageResult showError(const QString &text) = 0;       // "Error", OK
    virtual MessageResult askWarning(const QString &text) = 0;      // "Warning", Yes / No
    virtual MessageResult askConfirmation(const QString &text) = 0; // "Confirm", Yes / No
    // "Information", OK; details: more text the operator may open and copy (the run's report).
    virtual MessageResult showInformation(const QString &text, const QString &details = QString())
        = 0;

    // repaintNow: show the text at once, although the caller processes no events until it ends.
    virtual void setStatusText(const QString &text, bool repaintNow) = 0;

    // Before the first kind: the ticked kinds in the order in which they will run. Their work
    // measures the whole run, so that the front ends can tell how much of it is done and left.
    virtual void startRun(const std::vector<PlannedKind> &kinds) { Q_UNUSED(kinds); }
    // A kind's work begins: its file, and its place among the chosen kinds (number from 1).
    virtual void startKind(const QString &fileName, int number, int count)
    {
        Q_UNUSED(fileName);
        Q_UNUSED(number);
        Q_UNUSED(count);
    }
    // How far the kind under way has come: done of total units; total is -1 when not known.
    // Called every few thousand rows or every MiB: the front ends show it a few times a second.
    virtual void showProgress(qint64 done, qint64 total, ProgressUnit unit)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
        Q_UNUSED(unit);
    }
    // The kind's work has ended.
    virtual void clearProgress() {}

    // True once the operator has asked the run to stop. Polled often, from the thread that runs
    // the import and, while a database is copied, from the copy's reading thread too (through
    // the stop check of its connection): it must be safe to call from both at once, cheap, and
    // must not block. Every other member is called from the thread that runs the import only.
    virtual bool stopRequested() const { return false; }
};
