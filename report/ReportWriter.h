#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

struct ImportReport;

// Takes the rendered report piece by piece (UTF-8), so that a report with millions of facts is
// never held whole in memory.
using ReportSink = std::function<void(QByteArrayView)>;

// The report as lines of "key: value", every fact on a line of its own, each line prefixed by the
// file and table it is about. listLimit > 0 shows that many row facts per table and "and N more"
// (for reading on screen); the report file is never shortened.
void writeReportText(const ImportReport &report, const ReportSink &sink, int listLimit = 0);
// The same facts as one JSON object.
void writeReportJson(const ImportReport &report, const ReportSink &sink);

// writeReportText into a string.
QString reportText(const ImportReport &report, int listLimit = 0);
// The line, counted from 0, of that text that tells of the first row skipped; -1 when none was.
qint64 firstSkippedRowLine(const ImportReport &report, int listLimit = 0);

// A value as the text report writes it: on one line whatever it holds. Control characters (C0,
// DEL, C1) and the Unicode line and paragraph separators become \xHH or \uHHHH; a backslash stays
// as it is (Windows paths stay readable) unless what follows it would read as such an escape, in
// which case it is written \x5c.
QString reportValue(const QString &value);
