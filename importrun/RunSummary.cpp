/*
 * Turns an import report, finished or partly filled, into the texts shown at the end of a run, and
 * answers whether data was lost or a warning is due. It only reads the report. The summary is
 * built line by line: a stop first, then the kinds in the report's order, then a note on disk
 * room, with an imported kind's line also carrying its losses. The outcome stored for each kind
 * picks the wording, and the report's dry-run flag turns most of it from "was" to "would be".
 */
#include "importrun/RunSummary.h"

#include "report/RunReport.h"

#include <QStringList>

#include <algorithm>

namespace {

// Only a count of exactly 1 takes the singular: 1 gives "1 value", 0 and 5 give "0 values" and "5
// values".
QString counted(qint64 count, const char *one, const char *many)
{
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

// What of an imported kind's data did not arrive as it was read: "3 players skipped (repeated
// names)".
QStringList dataLosses(const KindReport &kind, bool dryRun)
{
    const QString skipped
        = dryRun ? QStringLiteral(" would be skipped (") : QStringLiteral(" skipped (");
    QStringList parts;
    // Each table gets a part of its own, since its noun and its reason for skipping come from its
    // own words.
    for (const TableReport &table : kind.result.tables) {
        if (table.skipped > 0)
            parts << counted(table.skipped, table.words.one, table.words.many) + skipped
                         + QLatin1String(table.words.whyRefused) + u')';
    }
    const SettingsFileReport &settings = kind.result.settings;
    // The settings figures count only when the file was converted; otherwise they are passed over,
    // whatever they hold.
    if (kind.result.settingsConverted && settings.replaced > 0) {
        parts << counted(settings.replaced, "unreadable character", "unreadable characters")
                     + (dryRun ? QStringLiteral(" would be replaced by U+FFFD")
                               : QStringLiteral(" replaced by U+FFFD"));
    }
    if (kind.result.settingsConverted && settings.oddByteDropped)
        parts << (dryRun ? QStringLiteral("its odd last byte would be dropped")
                         : QStringLiteral("its odd last byte dropped"));
    // Unlike skipped rows, changed values are added up over the tables into one part: 2 in one
    // table and 3 in another read "5 values changed ...".
    qint64 changed = 0;
    for (const TableReport &table : kind.result.tables)
        changed += table.changedValues;
    if (changed > 0)
        parts << counted(changed, "value", "values")
                     + (dryRun ? QStringLiteral(" would be changed") : QStringLiteral(" changed"))
                     + QStringLiteral(" on the way to text (unreadable characters replaced by "
                                      "U+FFFD, or binary data read as text)");
    return parts;
}

// "Accounts imported", "Accounts would be imported"
QString importedLine(const KindWords &words, bool dryRun)
{
    return QLatin1String(words.subject)
           + (dryRun ? QStringLiteral(" would be imported") : QStringLiteral(" imported"));
}

// "Accounts NOT imported", "Ring game settings would NOT be found/imported", ...
QString notImportedLine(const KindWords &words, bool dryRun, const QString &notDone)
{
    return QLatin1String(words.subject)
           + (dryRun ? QStringLiteral(" would NOT be ") : QStringLiteral(" NOT ")) + notDone;
}

QString kindLine(const KindReport &kind, bool dryRun, const QString &detailsAt)
{
    // The kinds' own lines tell of what an importer returned; a stop or an error that kept a
    // kind from being imported gets a line of its own, which a file that is there never reads as
    // "NOT found".
    switch (kind.result.outcome) {
    case KindOutcome::Imported: {
        const QStringList lost = kindLosses(kind, dryRun);
        QString text = importedLine(kind.words, dryRun);
        // The pointer to the details appears only when there is a loss to look up, as in "Accounts
        // imported: 3 players skipped (repeated names), see details".
        if (!lost.isEmpty())
            text += QStringLiteral(": ") + lost.join(QStringLiteral(", ")) + QStringLiteral(", ")
                    + detailsAt;
        return text;
    }
    case KindOutcome::NotFound:
    case KindOutcome::Declined:
    case KindOutcome::CreationFailed:
        return notImportedLine(kind.words, dryRun, QLatin1String(kind.words.notDone));
    // The kind that was under way and those never begun read the same here; the summary's first
    // line names the file the stop came in.
    case KindOutcome::Stopped:
    case KindOutcome::NotRunAfterStop:
        return notImportedLine(kind.words, dryRun, QStringLiteral("imported (stopped)"));
    case KindOutcome::Failed:
        return notImportedLine(kind.words, dryRun, QStringLiteral("imported (error)"));
    case KindOutcome::NotRunAfterError:
        // Not failed: never tried.
        return notImportedLine(kind.words, dryRun,
                               dryRun ? QStringLiteral("imported (not run: an error ended the dry "
                                                       "run)")
                                      : QStringLiteral("imported (not run: an error ended the "
                                                       "import)"));
    }
    // Reached only by an outcome that has no case above. The summary would then show an empty line
    // for the kind, so a new outcome needs its own case.
    return QString();
}

// Gives the first match in the report's order, or nullptr. The pointer leads into the report's own
// list, so it must not outlive the report or a change to that list.
const KindReport *kindWith(const ImportReport &report, KindOutcome outcome)
{
    for (const KindReport &kind : report.kinds) {
        if (kind.result.outcome == outcome)
            return &kind;
    }
    return nullptr;
}

// A negative free figure switches the check off, and needing exactly what is free is not short.
bool roomMayBeShort(const ImportReport &report)
{
    return report.roomFree >= 0 && report.roomNeeded > report.roomFree;
}

// Rounds up to whole units of 1048576 bytes: 0 gives 0, 1 gives 1, 1048577 gives 2. The shortage
// itself is decided in bytes, so both figures in the summary can read the same.
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

QStringList kindLosses(const KindReport &kind, bool dryRun)
{
    // Figures gathered before a stop or an error are no losses, because that kind's data was not
    // imported at all.
    if (kind.result.outcome != KindOutcome::Imported)
        return QStringList();
    QStringList parts = dataLosses(kind, dryRun);
    // The ownership text goes last and is taken as it stands, with no dry-run wording added here.
    if (!kind.result.ownership.isEmpty())
        parts << kind.result.ownership;
    return parts;
}

bool dataLost(const ImportReport &report)
{
    return std::any_of(report.kinds.begin(), report.kinds.end(), [](const KindReport &kind) {
        return kind.result.outcome == KindOutcome::Imported && kindLostData(kind.result);
    });
}

QString runSummary(const ImportReport &report, const QString &detailsAt)
{
    QString summary;
    if (report.ended == RunEnd::Stopped) {
        summary = report.dryRun ? QStringLiteral("Dry run stopped by the operator")
                                : QStringLiteral("Import stopped by the operator");
        // The file is named only if some kind was stopped midway; otherwise the line ends after
        // "operator".
        if (const KindReport *stopped = kindWith(report, KindOutcome::Stopped))
            summary += QStringLiteral(" at ") + stopped->fileName;
        summary += QStringLiteral("\r\n");
    }
    for (const KindReport &kind : report.kinds)
        summary += kindLine(kind, report.dryRun, detailsAt) + QStringLiteral("\r\n");
    // The wording suits a dry run, but only the two room figures are tested, so a real run's
    // report must not hold figures that meet the test.
    if (roomMayBeShort(report))
        summary += QStringLiteral("The version 6 disk may be too small (not checked by the dry "
                                  "run): the version 5 files take %1 MB, and %2 MB are free there")
                       .arg(megabytes(report.roomNeeded), megabytes(report.roomFree))
                   + QStringLiteral("\r\n");
    return summary;
}

// A possible shortage of room is enough for a warning, even when no kind needs attention.
bool summaryWarns(const ImportReport &report)
{
    return roomMayBeShort(report)
           || std::any_of(report.kinds.begin(), report.kinds.end(), &kindNeedsAttention);
}

// Empty when no kind failed, so a caller must allow for an error that belongs to no kind.
QString errorEndText(const ImportReport &report)
{
    const KindReport *failed = kindWith(report, KindOutcome::Failed);
    if (!failed)
        return QString();
    QString text = QStringLiteral("This error ended the %1 in %2")
                       .arg(report.dryRun ? QStringLiteral("dry run") : QStringLiteral("import"),
                            failed->fileName);
    // Left out when the failed kind was the last one, as nothing after it was waiting to run.
    if (kindWith(report, KindOutcome::NotRunAfterError))
        text += report.dryRun ? QStringLiteral("; the kinds after it were not tried")
                              : QStringLiteral("; the kinds after it were not run");
    return text + u'.';
}

// Reads the same for a dry run and a real one, and is empty when no kind failed.
QString errorStatusText(const ImportReport &report)
{
    const KindReport *failed = kindWith(report, KindOutcome::Failed);
    return failed ? QStringLiteral("Stopped by an error in ") + failed->fileName : QString();
}
