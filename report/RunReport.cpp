/*
 * Turns the typed record of a run into verdicts and wording. Questions enter it through
 * noteAnswer, and KindResult::discard corrects the counters when a kind's file did not reach its
 * folder. After that kindNeedsAttention judges a kind by its outcome first and, for one that was
 * imported, by kindLostData and its ownership note. outcomeText and runEndText supply the phrases;
 * like the judging functions they leave the record unchanged.
 */
#include "report/RunReport.h"

#include "core/Program.h"
#include "core/Shell.h"

#include <algorithm>

bool noteAnswer(std::vector<AskedQuestion> &questions, const QString &text, MessageResult answer)
{
    // An answer other than Yes, whatever it was, is kept as No.
    questions.push_back({text, answer == MessageResult::Yes});
    return questions.back().yes;
}

// Keeps what was read, skipped and left out. A table with 10 rows read, 2 skipped and 1 left out
// ends with 7 discarded and 0 written, and a second call changes nothing.
void KindResult::discard()
{
    for (TableReport &table : tables)
        table.discard();
    if (settingsConverted)
        settings.bytesWritten = 0;
}

RunHead RunHead::now()
{
    // With its offset, so that the time says the same wherever the report is read.
    const QDateTime local = QDateTime::currentDateTime();
    // In ISO form a plain local time would carry no offset; this one ends like 14:30:00+02:00. The
    // values stand in the order of RunHead's fields.
    return {local.toOffsetFromUtc(local.offsetFromUtc()),
            QLatin1String(Program::name) + u' ' + QLatin1String(Program::version),
            Platform::computerName(), Platform::userName()};
}

bool kindNeedsAttention(const KindReport &kind)
{
    const KindResult &result = kind.result;
    switch (result.outcome) {
    case KindOutcome::Imported:
        // The only outcome that goes on to the checks below; a declined or stopped kind returns
        // false even if rows of it were skipped.
        break;
    case KindOutcome::NotFound:
    case KindOutcome::CreationFailed:
    case KindOutcome::Failed:
    case KindOutcome::NotRunAfterError:
        return true;
    case KindOutcome::Declined:
    case KindOutcome::Stopped:
    case KindOutcome::NotRunAfterStop:
        return false;
    }
    return kindLostData(result) || !result.ownership.isEmpty();
}

bool kindLostData(const KindResult &result)
{
    // Rows renamed or left out by rule do not count as loss; only skipped rows and changed values
    // do.
    const bool rowsLost
        = std::any_of(result.tables.begin(), result.tables.end(),
                      [](const auto &t) { return t.skipped > 0 || t.changedValues > 0; });
    const bool textLost = result.settingsConverted
                          && (result.settings.replaced > 0 || result.settings.oddByteDropped);
    return rowsLost || textLost;
}

qsizetype kindsNotImported(const ImportReport &report)
{
    return std::count_if(report.kinds.begin(), report.kinds.end(), [](const KindReport &kind) {
        return kind.result.outcome != KindOutcome::Imported;
    });
}

QString outcomeText(KindOutcome outcome, bool dryRun)
{
    const QString notImported
        = dryRun ? QStringLiteral("would NOT be imported") : QStringLiteral("NOT imported");
    // As the summary says it, then why.
    switch (outcome) {
    case KindOutcome::Imported:
        return dryRun ? QStringLiteral("would be imported") : QStringLiteral("imported");
    case KindOutcome::NotFound:
        return QStringLiteral("NOT found");
    case KindOutcome::Declined:
        return notImported
               + QStringLiteral(": the operator declined to replace the version 6 file");
    case KindOutcome::CreationFailed:
        return notImported + QStringLiteral(": the version 6 file could not be created");
    case KindOutcome::Stopped:
        return notImported + QStringLiteral(" (stopped): stopped by the operator");
    case KindOutcome::NotRunAfterStop:
        return notImported + QStringLiteral(" (stopped): not run, the run had been stopped");
    case KindOutcome::NotRunAfterError:
        return notImported
               + (dryRun ? QStringLiteral(" (not run: an error ended the dry run)")
                         : QStringLiteral(" (not run: an error ended the import)"));
    case KindOutcome::Failed:
        return notImported + QStringLiteral(" (error): an error ended the run");
    }
    // Each outcome returns above; with no default in the switch, a compiler can warn when a new
    // one is not handled.
    return QString();
}

QString runEndText(const ImportReport &report)
{
    switch (report.ended) {
    case RunEnd::FolderCheck:
        return QStringLiteral("before importing: a folder check failed or was declined");
    case RunEnd::Completed:
        return QStringLiteral("completed");
    case RunEnd::Stopped:
        return QStringLiteral("stopped by the operator");
    case RunEnd::Failed:
        return QStringLiteral("an error ended the run: ") + report.error;
    case RunEnd::Unfinished:
        return QStringLiteral(
            "not yet, or never: this report is INCOMPLETE. It was written when the run started "
            "and is replaced by the whole report when the run ends; the run is still under way, "
            "or it was ended before it could write the report (a second stop, a kill, a crash). "
            "Nothing here says what was imported");
    }
    return QString();
}
