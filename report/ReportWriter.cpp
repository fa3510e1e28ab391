/*
 * Renders a run's report as text lines or as JSON from one shared walk. The walk functions go down
 * from the run through its kinds and tables to the row facts and tell a visitor what they meet;
 * one visitor makes prefixed lines, the other nested objects and lists. Both add UTF-8 to an
 * Output, which hands it on to the caller's sink in pieces, so a rendering must end with a flush
 * or its last piece is lost. Finding the line of the first skipped row repeats the text walk with
 * a sink that drops the bytes, so its answer fits the text written with the same limit.
 */
#include "report/ReportWriter.h"

#include "core/TextCodecs.h"
#include "report/RunReport.h"

#include <QList>

#include <variant>

namespace {

using Value = std::variant<QString, qint64, bool, QList<qint64>>;

// The order and the names of every fact of a report, for both renderings: a visitor gets the
// run's facts, then each kind with its facts and tables, each table with its counts and rows.
class ReportVisitor
{
public:
    virtual ~ReportVisitor() = default;
    // A fact of the current scope: its label in the text (nullptr: JSON only, where the text's
    // line prefix names it already), its name in JSON, its value, and the unit the text adds.
    virtual void
    field(const char *text, const char *json, const Value &value, const char *unit = nullptr)
        = 0;
    // A list of kinds or tables, and its items; textPrefix starts the lines of an item's facts.
    virtual void beginList(const char *json) = 0;
    // Each begin needs its end, innermost first: the text writer keeps a stack of prefixes and the
    // JSON writer a stack of open brackets.
    virtual void endList() = 0;
    virtual void beginItem(const QString &textPrefix) = 0;
    virtual void endItem() = 0;
    virtual void rowFact(const RowFact &fact) = 0;
    // Tells how many row facts of a table the limit held back.
    virtual void moreRowFacts(qint64 count) = 0;
};

// Both logs of a table in the order read; a row's own facts before its skip.
void walkRowFacts(const TableReport &table, ReportVisitor &visitor, int limit)
{
    // Merges the two logs by holding the next fact of each and passing on the one with the lower
    // row. This gives row order as long as each log was filled in row order.
    FactLog::Reader own(table.rowFacts);
    FactLog::Reader skipped(table.skippedRows);
    RowFact a, b;
    bool haveA = own.next(a);
    bool haveB = skipped.next(b);
    const qint64 total = table.rowFacts.count() + table.skippedRows.count();
    for (qint64 shown = 0; haveA || haveB; ++shown) {
        // A limit of 0 or less lists everything. The test runs with a fact still in hand, so the
        // number left is at least 1: 12 facts with a limit of 10 end in "and 2 more", while 10
        // facts get no such line.
        if (limit > 0 && shown == limit) {
            visitor.moreRowFacts(total - shown);
            return;
        }
        // On equal rows the own fact goes first: own facts for rows 2 and 5 and a skip of row 5
        // come out as 2, 5 and then the skip.
        if (haveA && (!haveB || a.row <= b.row)) {
            // The visitor must be done with the fact before the reader fills the same object with
            // the next one.
            visitor.rowFact(a);
            haveA = own.next(a);
        } else {
            visitor.rowFact(b);
            haveB = skipped.next(b);
        }
    }
}

// The limit shortens the list of facts alone; the counts before it stay those of the whole table.
void walkTable(const TableReport &table, ReportVisitor &visitor, int limit)
{
    visitor.field("read", "read", table.read);
    visitor.field("written", "written", table.written);
    visitor.field("skipped", "skipped", table.skipped);
    visitor.field("left out by rule", "leftOut", table.leftOut);
    visitor.field("discarded with the file", "discarded", table.discarded);
    visitor.field("renamed", "renamed", table.renamed);
    visitor.field("changed values", "changedValues", table.changedValues);
    visitor.beginList("facts");
    walkRowFacts(table, visitor, limit);
    visitor.endList();
}

void walkSettings(const SettingsFileReport &settings, ReportVisitor &visitor)
{
    visitor.field("encoding", "encoding", settings.encoding);
    visitor.field("bytes read", "bytesRead", settings.bytesRead);
    visitor.field("bytes written", "bytesWritten", settings.bytesWritten);
    visitor.field("lines", "lines", settings.lines);
    visitor.field("BreakLevels elements renamed", "breakLevelsRenamed",
                  settings.breakLevelsRenamed);
    visitor.field("characters replaced by U+FFFD", "replaced", settings.replaced);
    if (!settings.replacedLines.isEmpty())
        visitor.field("replaced on lines (first 10)", "replacedLines", settings.replacedLines);
    // Written just when true, so in JSON a missing member stands for false.
    if (settings.oddByteDropped)
        visitor.field("odd last byte dropped (half a UTF-16 character)", "oddByteDropped", true);
}

// Each question with its answer; a dry run tells what the real run would ask.
void walkQuestions(const std::vector<AskedQuestion> &questions, bool dryRun, ReportVisitor &visitor)
{
    // Without questions the list is left out altogether, so the JSON has no "questions" member
    // rather than an empty one.
    if (questions.empty())
        return;
    visitor.beginList("questions");
    for (const AskedQuestion &question : questions) {
        // In the text the question becomes the prefix of its answer's line, as in "asked: Replace
        // it?: answered: Yes". Prefixes are written as given, so the question is escaped here.
        visitor.beginItem((dryRun ? QStringLiteral("would ask: ") : QStringLiteral("asked: "))
                          + reportValue(question.text));
        visitor.field(nullptr, "question", question.text);
        visitor.field("answered", "answer",
                      question.yes ? QStringLiteral("Yes") : QStringLiteral("No"));
        visitor.endItem();
    }
    visitor.endList();
}

void walkKind(const KindReport &kind, bool dryRun, ReportVisitor &visitor, int limit)
{
    const KindResult &result = kind.result;
    visitor.field(nullptr, "file", kind.fileName);
    visitor.field("outcome", "outcome", outcomeText(result.outcome, dryRun));
    if (result.outcome == KindOutcome::Failed)
        visitor.field("error", "error", kind.error);
    if (!result.cause.isEmpty())
        visitor.field("cause", "cause", result.cause);
    if (!result.ownership.isEmpty())
        visitor.field("owner not kept", "ownerNotKept", result.ownership);
    if (!result.sourcePath.isEmpty())
        visitor.field("source", "source", result.sourcePath);
    // A negative size or time means it is not known and is left out; 0 is a real value and is
    // shown.
    if (result.sourceSize >= 0)
        visitor.field("source size", "sourceSize", result.sourceSize, "bytes");
    if (kind.milliseconds >= 0)
        visitor.field("time", "milliseconds", kind.milliseconds, "ms");
    visitor.field("version 6 file existed", "targetExisted", kind.targetExisted);
    walkQuestions(result.questions, dryRun, visitor);
    // A database gets its tables and a converted settings file its counts; a settings file that
    // was not converted gets neither.
    if (result.isDatabase) {
        visitor.field("read from a private copy (source needed recovery)", "privateCopy",
                      result.privateCopy);
        visitor.beginList("tables");
        for (const TableReport &table : result.tables) {
            visitor.beginItem(QStringLiteral("table ") + table.name);
            visitor.field(nullptr, "name", table.name);
            walkTable(table, visitor, limit);
            visitor.endItem();
        }
        visitor.endList();
    } else if (result.settingsConverted) {
        walkSettings(result.settings, visitor);
    }
}

void walkReport(const ImportReport &report, ReportVisitor &visitor, int limit)
{
    visitor.field("run", "run",
                  report.dryRun ? QStringLiteral("dry run") : QStringLiteral("import"));
    visitor.field("version 5 data folder", "v5Folder", report.v5Folder);
    visitor.field("version 6 data folder", "v6Folder", report.v6Folder);
    visitor.field("run ended", "ended", runEndText(report));
    if (report.roomNeeded >= 0) {
        visitor.field("not checked, estimated: room needed on the version 6 disk", "roomNeeded",
                      report.roomNeeded, "bytes");
        visitor.field("room free on the version 6 disk", "roomFree", report.roomFree, "bytes");
    }
    walkQuestions(report.questions, report.dryRun, visitor);
    visitor.beginList("kinds");
    for (const KindReport &kind : report.kinds) {
        // The file name starts each line of the kind, and a table adds its own part: "Accounts.db:
        // table players: read: 5".
        visitor.beginItem(kind.fileName);
        walkKind(kind, report.dryRun, visitor, limit);
        visitor.endItem();
    }
    visitor.endList();
}

// Stored bytes are decoded first and then escaped, because the escapes are chosen by character and
// not by byte.
QString valueText(const QByteArray &utf8)
{
    return reportValue(Utf8::decode(utf8.constData(), utf8.size()));
}

// Joins the columns of the key, as in "name=Bob, site=2".
QString keyText(const RowKey &key)
{
    QStringList parts;
    for (const KeyValue &value : key)
        parts << value.column + u'=' + valueText(value.bytes);
    return parts.join(QStringLiteral(", "));
}

// Both renderings use these words, so changing them also changes the "change" member of the JSON.
QString changeText(ValueChange change)
{
    return change == ValueChange::BlobReadAsText
               ? QStringLiteral("BLOB read as text")
               : QStringLiteral("ill-formed text replaced by U+FFFD");
}

// Collects UTF-8 text and hands it to the sink in pieces of about 64 KiB.
class Output
{
public:
    // Keeps a reference to the sink, which must outlive this object.
    explicit Output(const ReportSink &sink)
        : m_sink(sink)
    {}
    // Does not flush: when a walk ends in an exception, the sink gets nothing more. A rendering
    // that succeeds calls flush itself.
    ~Output() = default;
    void addText(const QString &text)
    {
        // An addition is not split, so a piece can exceed 65536 bytes by the length of the last
        // text added.
        m_pending += Utf8::encode(text);
        if (m_pending.size() >= 1 << 16)
            flush();
    }
    void add(QByteArrayView bytes)
    {
        m_pending += bytes;
        if (m_pending.size() >= 1 << 16)
            flush();
    }
    // The sink's view is good during the call alone, since the buffer is cleared right after it.
    // With nothing pending the sink is not called.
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

// Writes one line per fact, headed by the prefixes of the items open around it, and counts the
// lines as it goes.
class TextWriter : public ReportVisitor
{
public:
    explicit TextWriter(Output &out)
        : m_out(out)
    {}

    void field(const char *text, const char *, const Value &value, const char *unit) override
    {
        // Facts without a label are already in the prefix; they make no line and are not counted.
        if (!text)
            return;
        QString shown;
        // Strings are escaped so that a line break within a value cannot split the line and upset
        // the line count.
        if (const QString *string = std::get_if<QString>(&value))
            shown = reportValue(*string);
        else if (const qint64 *number = std::get_if<qint64>(&value))
            shown = QString::number(*number);
        else if (const bool *flag = std::get_if<bool>(&value))
            shown = *flag ? QStringLiteral("yes") : QStringLiteral("no");
        else {
            QStringList numbers;
            for (const qint64 n : std::get<QList<qint64>>(value))
                numbers << QString::number(n);
            shown = numbers.join(QStringLiteral(", "));
        }
        if (unit)
            shown += u' ' + QLatin1String(unit);
        line(QLatin1String(text) + QStringLiteral(": ") + shown);
    }
    void beginList(const char *) override {}
    void endList() override {}
    void beginItem(const QString &textPrefix) override
    {
        // The new prefix includes the outer one, so a line needs just the last entry. The empty
        // string at the bottom of the list serves facts outside an item.
        m_prefixes << m_prefixes.value(m_prefixes.size() - 1) + textPrefix + QStringLiteral(": ");
    }
    void endItem() override { m_prefixes.removeLast(); }
    void rowFact(const RowFact &fact) override
    {
        // The key goes in last, so a "%1" within a key's value is not taken for a place to fill.
        const QString row = QStringLiteral("row %1 (%2)").arg(fact.row).arg(keyText(fact.key));
        switch (fact.kind) {
        case RowFact::Kind::Skipped:
            // Taken before the line is written, so it is the number of lines above it: 0 for the
            // very first line.
            if (m_firstSkipped < 0)
                m_firstSkipped = m_lines;
            line(QStringLiteral("skipped row: ") + row
                 + (fact.takenBy > 0
                        ? QStringLiteral(": key already taken by row %1").arg(fact.takenBy)
                        : QStringLiteral(": refused by a constraint of the version 6 table other "
                                         "than its key")));
            break;
        case RowFact::Kind::LeftOut:
            line(QStringLiteral("left out: ") + row);
            break;
        case RowFact::Kind::Renamed:
            // The new name is the first value of the key, so a rename is taken to concern the
            // first key column.
            line(QStringLiteral("renamed: ") + row + QStringLiteral(": ")
                 + reportValue(fact.renamedFrom) + QStringLiteral(" -> ")
                 + valueText(fact.key.value(0).bytes));
            break;
        case RowFact::Kind::Changed:
            line(QStringLiteral("changed value: ") + row + QStringLiteral(": column ") + fact.column
                 + QStringLiteral(": ") + changeText(fact.change));
            break;
        }
    }
    void moreRowFacts(qint64 count) override { line(QStringLiteral("and %1 more").arg(count)); }

    // -1 when no skipped row was written, also when the limit held them all back.
    qint64 firstSkipped() const { return m_firstSkipped; }

private:
    void line(const QString &text)
    {
        m_out.addText(m_prefixes.value(m_prefixes.size() - 1) + text + u'\n');
        ++m_lines;
    }

    Output &m_out;
    QStringList m_prefixes{QString()};
    qint64 m_lines = 0;         // written so far
    qint64 m_firstSkipped = -1; // the line of the first skipped row
};

// JSON's string form: quotes, backslashes and control characters escaped, the rest as UTF-8.
QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    // Working on bytes is enough: in UTF-8 each byte of a character beyond ASCII is 0x80 or more,
    // so it cannot be mistaken for a quote, a backslash or a control character. The cast to uchar
    // keeps such bytes from comparing as negative where char is signed.
    for (const char c : Utf8::encode(text)) {
        const auto byte = uchar(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            // The two halves of the byte give the two hex digits: a line feed, 0x0A, ends in "0a".
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Writes the JSON as the walk goes, holding just a row fact or a value at a time. The constructor
// opens the outermost object and finish closes it, so finish must come once, after the walk.
class JsonWriter : public ReportVisitor
{
public:
    explicit JsonWriter(Output &out)
        : m_out(out)
    {
        m_out.add(QByteArrayView("{"));
    }
    void finish() { m_out.add(QByteArrayView("\n}\n")); }

    // The unit is dropped so that the value stays a plain number. Strings are escaped by JSON's
    // rules alone and not by reportValue, so a reader gets back the characters themselves.
    void field(const char *, const char *json, const Value &value, const char *) override
    {
        QByteArray shown;
        if (const QString *string = std::get_if<QString>(&value))
            shown = jsonString(*string);
        else if (const qint64 *number = std::get_if<qint64>(&value))
            shown = QByteArray::number(*number);
        else if (const bool *flag = std::get_if<bool>(&value))
            shown = *flag ? "true" : "false";
        else {
            QByteArrayList numbers;
            for (const qint64 n : std::get<QList<qint64>>(value))
                numbers << QByteArray::number(n);
            shown = '[' + numbers.join(", ") + ']';
        }
        member(json);
        m_out.add(shown);
    }
    void beginList(const char *json) override
    {
        // The name belongs to the enclosing object, so it is written before the list's own entry
        // is pushed; the other way round, comma and indent would follow the wrong level.
        member(json);
        m_out.add(QByteArrayView("["));
        m_first.push_back(true);
    }
    void endList() override { close(']'); }
    void beginItem(const QString &) override
    {
        element();
        m_out.add(QByteArrayView("{"));
        m_first.push_back(true);
    }
    void endItem() override { close('}'); }
    void rowFact(const RowFact &fact) override
    {
        // Indexed by the value of RowFact::Kind, so the names must stay in the order of its
        // enumerators.
        static const char *const kinds[] = {"skipped", "leftOut", "renamed", "changed"};
        QByteArray object = "{\"row\": " + QByteArray::number(fact.row) + ", \"fact\": \""
                            + kinds[int(fact.kind)] + "\", \"key\": [";
        for (qsizetype i = 0; i < fact.key.size(); ++i) {
            const KeyValue &value = fact.key[i];
            object += (i ? ", " : "") + QByteArray("{\"column\": ") + jsonString(value.column)
                      + ", \"value\": "
                      + jsonString(Utf8::decode(value.bytes.constData(), value.bytes.size())) + '}';
        }
        object += ']';
        // takenBy is written even when 0, which says that another constraint than the key refused
        // the row.
        if (fact.kind == RowFact::Kind::Skipped)
            object += ", \"takenBy\": " + QByteArray::number(fact.takenBy);
        if (fact.kind == RowFact::Kind::Renamed)
            object += ", \"from\": " + jsonString(fact.renamedFrom);
        if (fact.kind == RowFact::Kind::Changed)
            object += ", \"column\": " + jsonString(fact.column)
                      + ", \"change\": " + jsonString(changeText(fact.change));
        // The object is built on one line first; element then sets the comma and the indent that
        // go before it in the list.
        element();
        m_out.add(object + '}');
    }
    // Nothing to tell: the JSON walk runs without a limit.
    void moreRowFacts(qint64) override {}

private:
    // Two spaces for each open level: a member of an item in a list of the outermost object stands
    // under three and gets 6.
    void newline() { m_out.add('\n' + QByteArray(m_first.size() * 2, ' ')); }
    // The comma goes before each element but the first, so the writer need not know which one is
    // the last.
    void element()
    {
        if (!m_first.back())
            m_out.add(QByteArrayView(","));
        m_first.back() = false;
        newline();
    }
    void member(const char *name)
    {
        // The name is not escaped; the walk passes plain literals.
        element();
        m_out.add('"' + QByteArray(name) + "\": ");
    }
    void close(char bracket)
    {
        // Something empty closes on the same line, as "[]". Otherwise the bracket goes on a line
        // of its own, indented like the line that opened it, which is why the level is popped
        // first.
        const bool empty = m_first.back();
        m_first.pop_back();
        if (!empty)
            newline();
        m_out.add(QByteArray(1, bracket));
    }

    Output &m_out;
    std::vector<bool> m_first{true}; // per open object or list: nothing written in it yet
};

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// True when the text at a backslash would read as one of reportValue's escapes.
bool looksLikeEscape(const QString &value, qsizetype backslash)
{
    // Characters after the backslash. An escape needs its letter and its digits, so two digits
    // take a rest of at least 3: a value that ends in a backslash, "x4" has a rest of 2 and is no
    // escape.
    const qsizetype rest = value.size() - backslash - 1;
    const auto hexDigits = [&](qsizetype count) {
        if (rest < count + 1)
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            if (!isHex(value[backslash + 2 + i]))
                return false;
        }
        return true;
    };
    if (rest < 1)
        return false;
    const QChar next = value[backslash + 1];
    return (next == u'x' && hexDigits(2)) || (next == u'u' && hexDigits(4));
}

} // namespace

// Keeps a value on one line and its escapes distinct from text that looks like them. A backslash
// is escaped only where it would read as an escape: C:\data stays as it is, while C:\x41 becomes
// C:\x5cx41.
QString reportValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else if (c == u'\\' && looksLikeEscape(value, i))
            out += QStringLiteral("\\x5c");
        else
            out += QChar(c);
    }
    return out;
}

// The limit holds for each table's list of row facts, not for the report as a whole.
void writeReportText(const ImportReport &report, const ReportSink &sink, int listLimit)
{
    Output out(sink);
    TextWriter writer(out);
    walkReport(report, writer, listLimit);
    out.flush();
}

void writeReportJson(const ImportReport &report, const ReportSink &sink)
{
    Output out(sink);
    JsonWriter writer(out);
    // The limit of 0 puts every row fact into the JSON.
    walkReport(report, writer, 0);
    // The closing brace goes through the same buffer, so it must be added before the flush.
    writer.finish();
    out.flush();
}

// Counts from 0: a skipped row on the sixth line gives 5. The limit must be the one the shown text
// was made with, or the lines do not match.
qint64 firstSkippedRowLine(const ImportReport &report, int listLimit)
{
    const ReportSink discard = [](QByteArrayView) {
    };
    // No flush is needed here, as the lines are counted in the writer and the bytes are dropped.
    Output out(discard);
    TextWriter writer(out);
    walkReport(report, writer, listLimit);
    return writer.firstSkipped();
}

// Holds the whole text in memory, unlike the renderings into a sink, so for a long report the
// limit also bounds the lists held here.
QString reportText(const ImportReport &report, int listLimit)
{
    QByteArray text;
    writeReportText(
        report, [&text](QByteArrayView piece) { text += piece; }, listLimit);
    // Decoded once, after the pieces are joined, so their borders do not matter.
    return QString::fromUtf8(text);
}
