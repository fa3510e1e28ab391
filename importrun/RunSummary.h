#pragma once

#include <QString>

struct ImportReport;

// What the operator is told at the end of a run, made from its report.

// The summary: a line per chosen kind, each ended by CR LF, with the line of the kinds table for
// the kind's result. After a stop a first line says so, and every kind the stop kept from being
// imported reads "... NOT imported (stopped)". After an error the kind it came in reads "... NOT
// imported (error)", the kinds after it "... NOT imported (not run: an error ended the import)".
// A kind that arrived with rows skipped or characters replaced says so on its line: "Accounts
// imported: 3 players skipped (repeated names), see details". Empty when no kind was chosen.
QString runSummary(const ImportReport &report);

// True when the summary warns: a kind arrived with rows skipped, characters replaced or its old
// owner lost, or a ticked kind was kept from arriving by anything but the operator's own No or
// stop (a missing file, a database in use, an error), or a dry run found the disk too small.
bool summaryWarns(const ImportReport &report);

// Said with an error that ended the run: in which file, and that the kinds after it did not run.
// Empty when the error came before any kind.
QString errorEndText(const ImportReport &report);
// The status text such an error leaves: "Stopped by an error in Accounts.db".
QString errorStatusText(const ImportReport &report);
