#pragma once

#include "report/ReportWriter.h"

#include <QString>

struct ImportReport;

// Why the report of a run between these two folders (as typed) may not be written at the path, or
// nothing: it would be in the version 5 folder, which is never written, or take the place of a
// file of the version 6 folder that an import writes (a target, its side files, a hidden name,
// the lock), however the path reaches that folder.
QString
refusedReportPath(const QString &path, const QString &v5FolderText, const QString &v6FolderText);

// The report as text, or as JSON for a FILE ending in ".json". A file is written whole or not at
// all like every file the utility writes; a FIFO, a device or a terminal is written into, never
// replaced. Raises EFileError naming the file when it cannot be written.
void writeReport(const QString &path, const ImportReport &report);

// The report as writeReport renders it for the path, piece by piece into the sink: it is never
// held whole in memory.
void renderReport(const QString &path, const ImportReport &report, const ReportSink &sink);
