#include "report/ReportWriter.h"

#include "core/TextCodecs.h"
#include "report/ReportParts.h"
#include "report/RunReport.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// The report as a person reads it: the run's head as aligned "label: value" lines, its questions,
// then a heading per kind with its outcome and time, its source, a line of counts per table and
// the rows that did not arrive as read, a row at a time with every fact about it and, when it did
// not arrive at all, its version 5 values. Lines that would only say that nothing happened are
// left out; the JSON has every field.

namespace {

using ReportParts::Output;

QString indent(int level)
{
    return QString(level * 4, u' ');
}

// "2 ms", "3.4 s": the operator compares kinds, not milliseconds.
QString durationText(qint64 milliseconds)
{
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    return QStringLiteral("%1 s").arg(double(milliseconds) / 1000, 0, 'f', 1);
}

// "2026-12-17 03:07:12 +01:00"
QString timeText(const QDateTime &time)
{
    const int offset = time.offsetFromUtc() / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                 .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QString keyText(const RowKey &key)
{
    QStringList parts;
    for (const KeyValue &value : key)
        parts << value.column + u'='
                     + reportValue(Utf8::decode(value.bytes.constData(), value.bytes.size()));
    return parts.join(QStringLiteral(", "));
}

// "Player='Ann', Balance=99999": every value of a row as version 5 holds it, on one line.
QString valuesText(const QList<RowValue> &values)
{
    QStringList parts;
    for (const RowValue &value : values)
        parts << value.column + u'=' + reportValue(sqlLiteral(value));
    return parts.join(QStringLiteral(", "));
}

// "Settings" as SQL names it, quoted.
QString sqlName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

class TextReport
{
public:
    TextReport(Output &out, int limit)
        : m_out(out)
        , m_limit(limit)
    {}

    void write(const ImportReport &report)
    {
        head(report);
        if (!report.questions.empty())
            line(QString());
        questions(report.questions, report.dryRun, 0);
        for (const KindReport &kind : report.kinds) {
            line(QString());
            this->kind(kind, report.dryRun);
        }
        if (m_start < 0)
            m_start = m_startHeading = report.ended == RunEnd::Failed ? m_endedLine : 0;
    }

    ReportStart start() const { return {m_start, m_startHeading}; }

private:
    void head(const ImportReport &report)
    {
        const auto folder = [](const QString &absolute, const QString &taken) {
            return absolute == taken || absolute.isEmpty()
                       ? taken
                       : absolute + QStringLiteral(" (typed: ") + taken + u')';
        };
        std::vector<std::pair<QString, QString>> fields;
        const RunHead &head = report.head;
        if (!head.program.isEmpty())
            fields.emplace_back(QStringLiteral("program"), head.program);
        fields.emplace_back(QStringLiteral("run"),
                            report.dryRun ? QStringLiteral("dry run") : QStringLiteral("import"));
        if (head.started.isValid())
            fields.emplace_back(QStringLiteral("started"), timeText(head.started));
        if (!head.computer.isEmpty())
            fields.emplace_back(QStringLiteral("computer"), head.computer);
        if (!head.user.isEmpty())
            fields.emplace_back(QStringLiteral("user"), head.user);
        fields.emplace_back(QStringLiteral("version 5 data folder"),
                            folder(report.v5FolderAbsolute, report.v5Folder));
        fields.emplace_back(QStringLiteral("version 6 data folder"),
                            folder(report.v6FolderAbsolute, report.v6Folder));
        fields.emplace_back(QStringLiteral("run ended"), runEndText(report));
        if (report.roomNeeded >= 0)
            fields.emplace_back(QStringLiteral("room on the version 6 disk"),
                                QStringLiteral("%1 bytes free, %2 needed (estimated, not checked)")
                                    .arg(report.roomFree)
                                    .arg(report.roomNeeded));
        qsizetype width = 0;
        for (const auto &field : fields)
            width = std::max(width, field.first.size());
        for (const auto &[label, value] : fields) {
            if (label == QLatin1String("run ended"))
                m_endedLine = m_lines;
            line((label + u':').leftJustified(width + 2) + reportValue(value));
        }
    }

    // Each question as it was put, a line of it to a line of the report, and its answer.
    void questions(const std::vector<AskedQuestion> &questions, bool dryRun, int level)
    {
        const QString asked = dryRun ? QStringLiteral("would ask: ") : QStringLiteral("asked: ");
        const QString under = indent(level) + QString(asked.size(), u' ');
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        for (const AskedQuestion &question : questions) {
            const QStringList lines = question.text.split(lineBreak);
            line(indent(level) + asked + reportValue(lines.first()));
            for (qsizetype i = 1; i < lines.size(); ++i)
                line(lines[i].isEmpty() ? QString() : under + reportValue(lines[i]));
            line(under + QStringLiteral("answered: ")
                 + (question.yes ? QStringLiteral("Yes") : QStringLiteral("No")));
        }
    }

    void kind(const KindReport &kind, bool dryRun)
    {
        const KindResult &result = kind.result;
        const bool watch = m_start < 0 && kindNeedsAttention(kind);
        const qint64 heading = m_lines;
        if (watch)
            m_startHeading = heading;
        // The time of a kind that did its work; the others took none worth telling.
        const KindOutcome outcome = result.outcome;
        const bool worked = outcome == KindOutcome::Imported || outcome == KindOutcome::Failed
                            || outcome == KindOutcome::Stopped
                            || outcome == KindOutcome::CreationFailed;
        QString time;
        if (worked && kind.milliseconds >= 0) {
            time = QStringLiteral(" (") + durationText(kind.milliseconds);
            if (kind.waitedMilliseconds >= 1000) // a question the operator thought about
                time += QStringLiteral(", besides %1 waiting for the operator's answer")
                            .arg(durationText(kind.waitedMilliseconds));
            time += u')';
        }
        line(kind.fileName + QStringLiteral(": ") + outcomeText(result.outcome, dryRun) + time);
        if (result.outcome == KindOutcome::Failed) {
            if (watch)
                m_start = m_lines;
            line(indent(1) + QStringLiteral("error: ") + reportValue(kind.error));
        }
        if (!result.cause.isEmpty())
            line(indent(1) + QStringLiteral("cause: ") + reportValue(result.cause));
        if (!result.ownership.isEmpty())
            line(indent(1) + QStringLiteral("owner not kept: ") + reportValue(result.ownership));
        source(kind, dryRun);
        questions(result.questions, dryRun, 1);
        if (result.isDatabase) {
            counts(result.tables);
            for (const TableReport &table : result.tables)
                rows(table, dryRun, watch);
        } else if (result.settingsConverted) {
            settings(result.settings);
        }
        if (watch && m_start < 0)
            m_start = heading;
    }

    void source(const KindReport &kind, bool dryRun)
    {
        const KindResult &result = kind.result;
        if (!result.sourcePath.isEmpty()) {
            QString text = indent(1) + QStringLiteral("source: ") + reportValue(result.sourcePath);
            if (result.sourceSize >= 0)
                text += QStringLiteral(", %1 bytes").arg(result.sourceSize);
            if (result.privateCopy)
                text += QStringLiteral(", read from a private copy (it needed recovery)");
            line(text);
        }
        if (!kind.targetExisted)
            return;
        const bool replaced = result.outcome == KindOutcome::Imported;
        line(indent(1)
             + (!replaced ? QStringLiteral("the version 6 file there is kept as it was")
                : dryRun  ? QStringLiteral("the version 6 file there would be replaced")
                          : QStringLiteral("the version 6 file there is replaced")));
    }

    // One aligned line of counts per table, under a line of headings.
    void counts(const std::vector<TableReport> &tables)
    {
        if (tables.empty())
            return;
        qsizetype nameWidth = 5; // "table"
        for (const TableReport &table : tables)
            nameWidth = std::max(nameWidth, table.name.size());
        std::vector<qsizetype> widths;
        QString headings = indent(1) + QStringLiteral("table").leftJustified(nameWidth);
        for (const ReportParts::Count &count : ReportParts::tableCounts) {
            qsizetype width = qsizetype(qstrlen(count.text));
            for (const TableReport &table : tables)
                width = std::max(width, QString::number(table.*count.count).size());
            widths.push_back(width);
            headings
                += QStringLiteral("  ") + QString::fromLatin1(count.text).rightJustified(width);
        }
        line(headings);
        for (const TableReport &table : tables) {
            QString text = indent(1) + table.name.leftJustified(nameWidth);
            for (size_t i = 0; i < std::size(ReportParts::tableCounts); ++i)
                text += QStringLiteral("  ")
                        + QString::number(table.*ReportParts::tableCounts[i].count)
                              .rightJustified(widths[i]);
            line(text);
        }
    }

    // The rows of a table that did not arrive as read, each once with all its facts.
    void rows(const TableReport &table, bool dryRun, bool watch)
    {
        if (table.rowFacts.count() + table.skippedRows.count() == 0)
            return;
        QString how;
        switch (table.rowids) {
        case RowidAccess::Read:
            how = QStringLiteral("find one in version 5: SELECT * FROM %1 WHERE %2 = N")
                      .arg(sqlName(table.sourceTable), table.rowidName);
            break;
        case RowidAccess::NoneInTable:
            how = QStringLiteral("the version 5 table has no rowid: each row is named by its "
                                 "place in the order read");
            break;
        case RowidAccess::HiddenByColumns:
            how = QStringLiteral("columns named rowid, _rowid_ and oid hide the version 5 rowid: "
                                 "each row is named by its place in the order read");
            break;
        }
        line(indent(1) + table.name + QStringLiteral(" rows (") + how + u')');
        std::vector<RowFact> row; // the facts of one row
        const auto flush = [&] {
            if (!row.empty())
                entry(row, table.rowids == RowidAccess::Read, dryRun, watch);
            row.clear();
        };
        ReportParts::forEachRowFact(
            table, m_limit,
            [&](const RowFact &fact) {
                if (!row.empty() && row.front().row != fact.row)
                    flush();
                row.push_back(fact);
            },
            [&](qint64 more) {
                flush();
                line(indent(2) + QStringLiteral("and %1 more").arg(more));
            });
        flush();
    }

    void entry(const std::vector<RowFact> &facts, bool rowids, bool dryRun, bool watch)
    {
        const auto name = [rowids](qint64 place, qint64 rowid) {
            return rowids ? QStringLiteral("rowid %1").arg(rowid)
                          : QStringLiteral("row %1").arg(place);
        };
        const RowFact &first = facts.front();
        QStringList said;
        const QList<RowValue> *values = nullptr;
        for (const RowFact &fact : facts) {
            switch (fact.kind) {
            case RowFact::Kind::Skipped:
                if (watch && m_start < 0)
                    m_start = m_lines;
                said << (dryRun ? QStringLiteral("would be skipped") : QStringLiteral("skipped"))
                            + (fact.takenBy > 0
                                   ? QStringLiteral(", its key taken by ")
                                         + name(fact.takenBy, fact.takenByRowid)
                                   : QStringLiteral(", refused by a constraint of the version 6 "
                                                    "table other than its key"));
                break;
            case RowFact::Kind::LeftOut:
                said << QStringLiteral("left out by rule");
                break;
            case RowFact::Kind::Renamed:
                said << QStringLiteral("renamed from ") + reportValue(fact.renamedFrom);
                break;
            case RowFact::Kind::Changed:
                said << QStringLiteral("column ") + fact.column + QStringLiteral(": ")
                            + ReportParts::changeText(fact.change);
                break;
            }
            if (!fact.values.isEmpty())
                values = &fact.values;
        }
        line(indent(2) + name(first.row, first.rowid) + QStringLiteral(" (") + keyText(first.key)
             + QStringLiteral("): ") + said.join(QStringLiteral("; ")));
        if (values)
            line(indent(3) + QStringLiteral("values: ") + valuesText(*values));
    }

    void settings(const SettingsFileReport &settings)
    {
        line(indent(1)
             + QStringLiteral("encoding: %1; %2 bytes read, %3 written, %4 lines")
                   .arg(settings.encoding)
                   .arg(settings.bytesRead)
                   .arg(settings.bytesWritten)
                   .arg(settings.lines));
        if (settings.breakLevelsRenamed > 0)
            line(indent(1)
                 + QStringLiteral("BreakLevels elements renamed: %1")
                       .arg(settings.breakLevelsRenamed));
        if (settings.replaced > 0) {
            QStringList lines;
            for (const qint64 number : settings.replacedLines)
                lines << QString::number(number);
            line(indent(1)
                 + QStringLiteral("characters replaced by U+FFFD: %1, on line%2 %3%4")
                       .arg(settings.replaced)
                       .arg(lines.size() == 1 ? QString() : QStringLiteral("s"))
                       .arg(lines.join(QStringLiteral(", ")))
                       .arg(lines.size() == SettingsFileReport::replacedLinesKept
                                ? QStringLiteral(" (the first lines with one)")
                                : QString()));
        }
        if (settings.oddByteDropped)
            line(indent(1) + QStringLiteral("odd last byte dropped (half a UTF-16 character)"));
    }

    void line(const QString &text)
    {
        m_out.addText(text + u'\n');
        ++m_lines;
    }

    Output &m_out;
    const int m_limit;
    qint64 m_lines = 0;  // written so far
    qint64 m_start = -1; // where the operator should start reading
    qint64 m_startHeading = 0;
    qint64 m_endedLine = 0; // "run ended"
};

} // namespace

void writeReportText(const ImportReport &report, const ReportSink &sink, int listLimit)
{
    Output out(sink);
    TextReport(out, listLimit).write(report);
    out.flush();
}

QString reportText(const ImportReport &report, int listLimit)
{
    QByteArray text;
    writeReportText(
        report, [&text](QByteArrayView piece) { text += piece; }, listLimit);
    return QString::fromUtf8(text);
}

ReportStart reportStart(const ImportReport &report, int listLimit)
{
    const ReportSink discard = [](QByteArrayView) {
    };
    Output out(discard);
    TextReport text(out, listLimit);
    text.write(report);
    return text.start();
}
