#pragma once

#include "core/Files.h"
#include "report/ReportWriter.h"

#include <QString>

#include <optional>

struct ImportReport;

// Why the report of a run between these two folders (as typed) may not be written at the path, or
// nothing. Decided by what the path leads to, not by its spelling: a block device, a folder or a
// socket is no place for a report; and it may be
// neither in the version 5 folder, which is never written, nor (by its folder's identity and its
// name, or its own identity) any file of the version 6 folder that an import writes (a target,
// its side files, a hidden name, the lock), however the path reaches that folder.
QString
refusedReportPath(const QString &path, const QString &v5FolderText, const QString &v6FolderText);

// The report as text, or as JSON for a FILE ending in ".json". A file is written whole or not at
// all like every file the utility writes; a FIFO, a device or a terminal is written into, never
// replaced. Raises EFileError naming the file when it cannot be written.
void writeReport(const QString &path, const ImportReport &report);

// The report as writeReport renders it for the path, piece by piece into the sink: it is never
// held whole in memory.
void renderReport(const QString &path, const ImportReport &report, const ReportSink &sink);

// The report file of one run (--report FILE), from before the run's first step to its end. A file
// is made (or emptied) at the start, so that an earlier run's report never stands for this one:
// until the run writes its report whole in its place, the file says that the report is incomplete
// (a second stop, a kill or a crash leaves it so). Streams (a FIFO, a device, a terminal,
// standard output) are written into at the end only.
class ReportFile
{
public:
    ReportFile(const QString &path,
               const QString &v5FolderText,
               const QString &v6FolderText,
               bool dryRun);

    // Before anything else of the run: why the report cannot go to the path (refusedReportPath, a
    // folder that does not exist, or the system's reason why its file cannot be made), in which
    // case the run must not start; or empty text once a file holds the placeholder, whole.
    QString start();

    // Once the version 6 folder exists: why the run may not write there because the report file is
    // one of the files an import writes (compared by identity), or empty text.
    QString refusalIn(const QString &v6Folder) const;

    // Writes the report whole in place of the placeholder, after checking again that the file at
    // the path is still the placeholder and none of the version 6 folder's files. Raises EFileError
    // naming the file when it cannot.
    void finish(const ImportReport &report) const;

private:
    QString m_path;
    QString m_v5Text; // as typed
    QString m_v6Text;
    QString m_v5Folder; // as the run takes them: trimmed, without a trailing delimiter
    QString m_v6Folder;
    bool m_dryRun = false;
    std::optional<Platform::FileIdentity> m_placeholder; // the file made at the start
};
