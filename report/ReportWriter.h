#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

struct ImportReport;
struct RowValue;

// Takes the rendered report piece by piece (UTF-8), so that a report with millions of facts is
// never held whole in memory.
using ReportSink = std::function<void(QByteArrayView)>;

// The report laid out for a person: the run's head, its questions, then a heading per kind with
// its outcome, a line of counts per table and the rows that did not arrive as read, each row once
// with all its facts. listLimit > 0 shows that many row facts per table and "and N more" (for
// reading on screen); the report file is never shortened.
void writeReportText(const ImportReport &report, const ReportSink &sink, int listLimit = 0);
// The same facts as one JSON object, for programs.
void writeReportJson(const ImportReport &report, const ReportSink &sink);

// Where in the text report, by lines counted from 0, the operator should start reading: in the
// first kind that needs attention (kindNeedsAttention: the first the summary warns of), its first
// row skipped, else its error, else its heading; else an error that ended the run; else the top.
struct ReportStart
{
    qint64 line = 0;
    qint64 heading = 0; // of the line's kind; the line itself outside a kind
};
// writeReportText into a string; start, when given, gets where to start reading it.
QString reportText(const ImportReport &report, int listLimit = 0, ReportStart *start = nullptr);
ReportStart reportStart(const ImportReport &report, int listLimit = 0);

// A version 5 value as SQL writes it, so that it reads unambiguously and can be given to the
// sqlite3 shell as it stands: 'text' (a quote inside doubled), 42, 1.5, x'0102' for a BLOB, NULL;
// text that is not well-formed UTF-8 as CAST(x'41FF' AS TEXT).
QString sqlLiteral(const RowValue &value);

// A value as the text report writes it: on one line whatever it holds. Control characters (C0,
// DEL, C1) and the Unicode line and paragraph separators become \xHH or \uHHHH; a backslash stays
// as it is (Windows paths stay readable) unless what follows it would read as such an escape, in
// which case it is written \x5c.
QString reportValue(const QString &value);
