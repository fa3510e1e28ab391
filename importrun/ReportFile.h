#pragma once

#include <QString>

struct ImportReport;

// The report as text, or as JSON for a FILE ending in ".json", written whole or not at all like
// every file the utility writes. Raises EFileError naming the file when it cannot be written.
void writeReport(const QString &path, const ImportReport &report);
