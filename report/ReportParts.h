#pragma once

#include "core/TextCodecs.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What the text and the JSON renderings of a report share, so that both give the same facts in
// the same order: the counts of a table, the facts of its rows, and the words for them.
namespace ReportParts {

// A table's counts in the order both give them: the text's column heading, the JSON's name.
struct Count
{
    const char *text;
    const char *json;
    qint64 TableReport::*count;
};
inline constexpr Count tableCounts[] = {
    {"read", "read", &TableReport::read},
    {"written", "written", &TableReport::written},
    {"skipped", "skipped", &TableReport::skipped},
    {"left out", "leftOut", &TableReport::leftOut},
    {"discarded", "discarded", &TableReport::discarded},
    {"renamed", "renamed", &TableReport::renamed},
    {"changed", "changedValues", &TableReport::changedValues},
};

// Both logs of a table in the order read, a row's own facts before its skip. With limit > 0 at
// most that many, then more gets the count of those left.
void forEachRowFact(const TableReport &table,
                    int limit,
                    const std::function<void(const RowFact &)> &fact,
                    const std::function<void(qint64)> &more);

// A version 5 value as sqlLiteral writes it, in UTF-8; shown: and then as reportValue would
// show that text.
void appendSqlLiteral(QByteArray &out, const RowValue &value, bool shown);

// "BLOB read as text", "ill-formed text replaced by U+FFFD".
QString changeText(ValueChange change);

// Collects UTF-8 text and hands it to the sink in pieces of about 64 KiB.
class Output
{
public:
    explicit Output(const ReportSink &sink)
        : m_sink(sink)
    {}
    void addText(const QString &text) { add(Utf8::encode(text)); }
    void add(QByteArrayView bytes)
    {
        m_pending += bytes;
        if (m_pending.size() >= 1 << 16)
            flush();
    }
    void flush()
    {
        if (!m_pending.isEmpty())
            m_sink(m_pending);
        m_pending.clear();
    }

private:
    const ReportSink &m_sink;
    QByteArray m_pending;
};

} // namespace ReportParts
