/*
 * Renders an ImportReport as lines of UTF-8 text in one pass and notes on the way at which line
 * the operator should start reading. The three public functions at the end go through writeText,
 * which has a TextReport write into an Output and that pass pieces on to the caller's sink. They
 * differ in the sink, which is the caller's own, a byte array or one that drops everything, and in
 * whether they give the start back. The start comes from a running count of lines, so it fits only
 * a text made from the same report with the same list limit.
 */
#include "report/ReportWriter.h"

#include "core/TextCodecs.h"
#include "db/SQLite3Utils.h"
#include "report/ReportParts.h"
#include "report/RunReport.h"

#include <QDir>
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

// The level is used as an index unchecked and must be 0 to 3.
QString indent(int level)
{
    static const QString indents[] = {QString(), QStringLiteral("    "), QStringLiteral("        "),
                                      QStringLiteral("            ")};
    return indents[level];
}

// "2 ms", "3.4 s": the operator compares kinds, not milliseconds.
QString durationText(qint64 milliseconds)
{
    // 999 gives "999 ms", 1000 gives "1.0 s" and 3449 gives "3.4 s". A negative time has no
    // meaning here; kind() leaves it out before calling.
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    return QStringLiteral("%1 s").arg(double(milliseconds) / 1000, 0, 'f', 1);
}

// "2026-12-17 03:07:12 +01:00"
QString timeText(const QDateTime &time)
{
    // In minutes, with the sign written apart from the digits: at -30 minutes the hours are -30 /
    // 60 = 0 and would lose it. An offset of -210 gives '-', 210 / 60 = 3 and 210 % 60 = 30, so
    // "-03:30".
    const int offset = time.offsetFromUtc() / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                 .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

// The key as "column=value" pairs with ", " between them; an empty key gives an empty text.
QString keyText(const RowKey &key)
{
    QString text;
    for (const KeyValue &value : key) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += value.column + u'='
                + reportValue(Utf8::decode(value.bytes.constData(), value.bytes.size()));
    }
    return text;
}

// "            values: Player='Ann', Balance=99999": every value of a row as version 5 holds
// it, on one line, in UTF-8 (there can be hundreds of thousands of them); columns: the values'
// names, in UTF-8.
QByteArray valuesLine(const QList<RowValue> &values, const QByteArrayList &columns)
{
    // The twelve spaces are those of indent(3), one level below the row's own line.
    QByteArray line = "            values: ";
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            line += ", ";
        // value(i) gives an empty name where the list of names is shorter than the values, so such
        // a value is still written, as "=...".
        line += columns.value(i);
        line += '=';
        ReportParts::appendSqlLiteral(line, values[i], true);
    }
    return line;
}

// Writes one report and is then used up: the line count and the start found are not reset, so a
// second write() would carry on from the first. The order of writing matters, as each method takes
// a line's number from m_lines just before it writes that line.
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
        // The empty line sets the questions apart from the head; without questions it would double
        // the one before the first kind.
        if (!report.questions.empty())
            line(QString());
        questions(report.questions, report.dryRun, 0);
        for (const KindReport &kind : report.kinds) {
            line(QString());
            // The loop variable hides the method of the same name, hence this->.
            this->kind(kind, report.dryRun);
        }
        // No kind set a start. A failed run, such as one whose error came before any kind, is then
        // read from its "run ended" line, and any other from the top.
        if (m_start < 0)
            m_start = m_startHeading = report.ended == RunEnd::Failed ? m_endedLine : 0;
    }

    ReportStart start() const { return {m_start, m_startHeading}; }

private:
    void head(const ImportReport &report)
    {
        // What was typed, where it differs by more than the delimiters from the folder in full.
        const auto folder = [](const QString &absolute, const QString &taken) {
            // On Windows a typed "C:/Data" turns into "C:\Data", equals the full folder and adds
            // nothing; a typed "Data" gives "C:\Work\Data (typed: Data)". An empty full folder
            // stays empty, even when something was typed.
            return absolute == QDir::toNativeSeparators(taken) || absolute.isEmpty()
                       ? absolute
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
        // A negative need means there is no estimate to show; a need of 0 is shown.
        if (report.roomNeeded >= 0)
            fields.emplace_back(QStringLiteral("room on the version 6 disk"),
                                QStringLiteral("%1 bytes free, %2 needed (estimated, not checked)")
                                    .arg(report.roomFree)
                                    .arg(report.roomNeeded));
        // The width is taken from the labels that are really there, so the values move left when a
        // long one is absent.
        qsizetype width = 0;
        for (const auto &field : fields)
            width = std::max(width, field.first.size());
        for (const auto &[label, value] : fields) {
            // The number of this line depends on which optional fields came before it, so it is
            // noted as the line is written.
            if (label == QLatin1String("run ended"))
                m_endedLine = m_lines;
            // The 2 is for the colon and at least one space: with "version 5 data folder" (21) as
            // the longest label, each value starts after 23 characters.
            line((label + u':').leftJustified(width + 2) + reportValue(value));
        }
    }

    // Each question as it was put, a line of it to a line of the report, and its answer.
    void questions(const std::vector<AskedQuestion> &questions, bool dryRun, int level)
    {
        const QString asked = dryRun ? QStringLiteral("would ask: ") : QStringLiteral("asked: ");
        // As wide as the indent and the word before the question, so that its further lines and
        // the answer stand under its first word: 4 + 7 = 11 spaces for "asked: " at level 1.
        const QString under = indent(level) + QString(asked.size(), u' ');
        for (const AskedQuestion &question : questions) {
            // A CR alone ends a line of a message; CR LF and LF are taken as well.
            const QStringList lines = QString(question.text)
                                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                          .replace(u'\r', u'\n')
                                          .split(u'\n');
            // split() gives at least one element, even for an empty question, so first() has
            // something to take.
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
        // True only for the first kind that needs attention: every such kind leaves m_start set
        // when it is done, which turns this off for the kinds after it.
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
            // For example " (3.4 s, besides 12.0 s waiting for the operator's answer)". Waits of
            // less than a second are not mentioned.
            if (kind.waitedMilliseconds >= 1000) // a question the operator thought about
                time += QStringLiteral(", besides %1 waiting for the operator's answer")
                            .arg(durationText(kind.waitedMilliseconds));
            time += u')';
        }
        line(kind.fileName + QStringLiteral(": ") + outcomeText(result.outcome, dryRun) + time);
        // The error is the best place to start in a failed kind. It is written before the rows, so
        // a skipped row further down no longer takes the start.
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
        // Neither an error line nor a listed skipped row took the start, as when the list limit
        // cut the skipped rows off, so reading starts at the kind's heading.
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
        // Only an imported kind replaces the file; with every other outcome the line says that it
        // was kept. A dry run can have the outcome Imported too, hence the separate wording.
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
        // One width per entry of tableCounts, in its order; the loop over the tables below finds
        // them by the same index.
        std::vector<qsizetype> widths;
        QString headings = indent(1) + QStringLiteral("table").leftJustified(nameWidth);
        for (const ReportParts::Count &count : ReportParts::tableCounts) {
            // A column is as wide as its heading or its longest number: "read" takes 4, but 6 when
            // a table has read 123456 rows.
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
        // A table without facts gets no heading here; its counts are already in the lines above.
        if (table.rowFacts.count() + table.skippedRows.count() == 0)
            return;
        QString how;
        switch (table.rowids) {
        case RowidAccess::Read:
            // Both names go in with one arg() call, so a "%2" within a table's name is not taken
            // for the second place. N stands for the rowid given on each row's line.
            how = QStringLiteral("find one in version 5: SELECT * FROM %1 WHERE %2 = N")
                      .arg(QuotedSqlName(table.sourceTable), table.rowidName);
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
        const bool rowids = table.rowids == RowidAccess::Read;
        // The names are encoded once per table here, not again for every row's values.
        m_columns.clear();
        // Both logs name the same columns (a hand-made report may have set only one).
        for (const QString &column : table.rowFacts.sourceColumns().isEmpty()
                                         ? table.skippedRows.sourceColumns()
                                         : table.rowFacts.sourceColumns())
            m_columns << Utf8::encode(column);
        ReportParts::forEachRowFact(
            table, m_limit, [&](const RowFact &fact) { rowFact(fact, rowids, dryRun, watch); },
            [&](qint64 more) {
                // The last listed row is still pending and has to be written before the line that
                // counts the rest.
                endRow();
                line(indent(2) + QStringLiteral("and %1 more").arg(more));
            });
        // No further row comes to push the last one out. Were it left pending, a row with the same
        // place in the next table would be added to its line. After the "more" line this does
        // nothing.
        endRow();
    }

    // A row's facts come one after the other: each goes on the row's line until the next row's.
    void rowFact(const RowFact &fact, bool rowids, bool dryRun, bool watch)
    {
        const auto name = [rowids](qint64 place, qint64 rowid) {
            return rowids ? QStringLiteral("rowid %1").arg(rowid)
                          : QStringLiteral("row %1").arg(place);
        };
        // Facts are joined only when they follow each other, so this needs them sorted by row, as
        // forEachRowFact gives them. A row renamed and then refused reads "rowid 12 (...): renamed
        // from ...; skipped, its key taken by rowid 3".
        if (fact.row != m_row.place) {
            endRow();
            m_row.place = fact.row;
            m_row.line = indent(2) + name(fact.row, fact.rowid) + QStringLiteral(" (")
                         + keyText(fact.key) + QStringLiteral("): ");
        } else {
            m_row.line += QStringLiteral("; ");
        }
        switch (fact.kind) {
        case RowFact::Kind::Skipped:
            // Only marked here, as the number of the row's line is known when endRow() writes it.
            // That happens before the next row's facts are looked at, so only the first skipped
            // row becomes the start.
            m_row.start = m_row.start || (watch && m_start < 0);
            m_row.line += dryRun ? QStringLiteral("would be skipped") : QStringLiteral("skipped");
            // A takenBy of 0 means that no earlier row holds the key, so another constraint
            // refused the row.
            m_row.line += fact.takenBy > 0 ? QStringLiteral(", its key taken by ")
                                                 + name(fact.takenBy, fact.takenByRowid)
                                           : QStringLiteral(", refused by a constraint of the "
                                                            "version 6 table other than its key");
            break;
        case RowFact::Kind::LeftOut:
            m_row.line += QStringLiteral("left out by rule");
            break;
        case RowFact::Kind::Renamed:
            m_row.line += QStringLiteral("renamed from ") + reportValue(fact.renamedFrom);
            break;
        case RowFact::Kind::Changed:
            m_row.line += QStringLiteral("column ") + fact.column + QStringLiteral(": ")
                          + ReportParts::changeText(fact.change);
            break;
        }
        // A fact without values leaves those that an earlier fact of the same row brought.
        if (!fact.values.isEmpty())
            m_row.values = valuesLine(fact.values, m_columns);
    }

    // Writes the pending row, if there is one, and empties it, so calling it twice in a row does
    // no harm.
    void endRow()
    {
        if (m_row.place < 0)
            return;
        if (m_row.start)
            m_start = m_lines;
        line(m_row.line);
        if (!m_row.values.isEmpty()) {
            // The values are UTF-8 already and go past line(), which would encode them; the line
            // must therefore be counted here.
            m_out.add(m_row.values + '\n');
            ++m_lines;
        }
        m_row = PendingRow();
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

    // Takes one line without its line feed. A line feed inside the text would make m_lines fall
    // behind the real lines, and every start found later would be too small.
    void line(const QString &text)
    {
        m_out.addText(text + u'\n');
        ++m_lines;
    }

    // The row whose facts are being written.
    struct PendingRow
    {
        qint64 place = -1; // none
        QString line;
        QByteArray values;  // the line of its values, when it did not arrive
        bool start = false; // the line the operator should start reading at
    };

    Output &m_out;
    const int m_limit;
    PendingRow m_row;
    QByteArrayList m_columns; // of the table under way, in UTF-8
    // Also the number, counted from 0, of the line to be written next.
    qint64 m_lines = 0;       // written so far
    // -1 until one is found; write() leaves it at 0 or more.
    qint64 m_start = -1;      // where the operator should start reading
    // The heading of the kind that m_start lies in, or the same line as m_start when no kind set
    // it.
    qint64 m_startHeading = 0;
    qint64 m_endedLine = 0; // "run ended"
};

// The text report into the sink; returns where to start reading it.
ReportStart writeText(const ImportReport &report, const ReportSink &sink, int listLimit)
{
    Output out(sink);
    TextReport text(out, listLimit);
    text.write(report);
    // Output holds text back until it has about 64 KiB; without this the end of the report, or the
    // whole of a short one, would not reach the sink.
    out.flush();
    return text.start();
}

} // namespace

void writeReportText(const ImportReport &report, const ReportSink &sink, int listLimit)
{
    writeText(report, sink, listLimit);
}

QString reportText(const ImportReport &report, int listLimit, ReportStart *start)
{
    QByteArray text;
    const ReportSink append = [&text](QByteArrayView piece) {
        text += piece;
    };
    const ReportStart found = writeText(report, append, listLimit);
    // start may be null when the caller has no use for it.
    if (start)
        *start = found;
    return QString::fromUtf8(text);
}

// Costs a full rendering, of which only the line count is kept. The limit must be the one the
// shown text was made with, since the rows listed in earlier kinds move all lines after them.
ReportStart reportStart(const ImportReport &report, int listLimit)
{
    const ReportSink discard = [](QByteArrayView) {
    };
    return writeText(report, discard, listLimit);
}
