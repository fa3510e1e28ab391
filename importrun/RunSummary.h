#pragma once

#include <QString>
#include <QStringList>

struct ImportReport;
struct KindReport;

// What the operator is told at the end of a run, made from its report.

// The summary: a line per chosen kind, each ended by CR LF, with the line of the kinds table for
// the kind's result. After a stop a first line says so, and every kind the stop kept from being
// imported reads "... NOT imported (stopped)". After an error the kind it came in reads "... NOT
// imported (error)", the kinds after it "... NOT imported (not run: an error ended the import)".
// A kind that arrived with rows skipped or characters replaced says so on its line, then where
// they are listed (detailsAt): "Accounts imported: 3 players skipped (repeated names), see
// details". Empty when no kind was chosen.
QString runSummary(const ImportReport &report, const QString &detailsAt);

// What of an imported kind did not arrive as it was read, as its summary line tells it ("3 players
// skipped (repeated names)"), and an owner its new file could not keep. Empty for a kind that
// arrived whole, or did not arrive.
QStringList kindLosses(const KindReport &kind, bool dryRun);

// True when a kind arrived with some of its data not as it was read: rows skipped, values changed
// on the way to text, characters replaced by U+FFFD, an odd last byte dropped. Rows the importers
// leave out or rename by their rules are by design, and an owner not kept is no data: neither
// counts.
bool dataLost(const ImportReport &report);

// True when the summary warns: a kind arrived with rows skipped, characters replaced or its old
// owner lost, or a ticked kind was kept from arriving by anything but the operator's own No or
// stop (a missing file, a database in use, an error), or a dry run found the disk too small.
bool summaryWarns(const ImportReport &report);

// Said with an error that ended the run: in which file, and that the kinds after it did not run.
// Empty when the error came before any kind.
QString errorEndText(const ImportReport &report);
// The status text such an error leaves: "Stopped by an error in Accounts.db".
QString errorStatusText(const ImportReport &report);
