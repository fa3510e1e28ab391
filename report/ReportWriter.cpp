/*
 * Renders an ImportReport as JSON and holds helpers that write single values and walk the facts
 * about rows. writeReportJson wraps the sink in an Output and lets JsonWriter go through the
 * report from run to kind to table; JsonWriter keeps commas and indentation right with a stack, so
 * each open needs its matching close. Facts about rows come from two logs, which forEachRowFact
 * merges by row number and hands over one at a time. appendSqlLiteral, when writing for display,
 * and reportValue share looksLikeEscape, so that both escape the same backslashes.
 */
#include "report/ReportWriter.h"

#include "core/TextCodecs.h"
#include "report/ReportParts.h"
#include "report/RunReport.h"

#include <algorithm>
#include <vector>

// Merges the two logs, each already in row order, by holding one fact of each and passing on the
// one with the lower row. With rowFacts at rows 2 and 5 and skippedRows at 3 and 5 the order is 2,
// 3, 5, 5, the skipped one last; a limit of 3 calls more(1) in place of the fourth.
void ReportParts::forEachRowFact(const TableReport &table,
                                 int limit,
                                 const std::function<void(const RowFact &)> &fact,
                                 const std::function<void(qint64)> &more)
{
    FactLog::Reader own(table.rowFacts);
    FactLog::Reader skipped(table.skippedRows);
    RowFact a, b;
    bool haveA = own.next(a);
    bool haveB = skipped.next(b);
    const qint64 total = table.rowFacts.count() + table.skippedRows.count();
    for (qint64 shown = 0; haveA || haveB; ++shown) {
        // Tested only while a fact is still waiting, so more gets at least 1 and is not called
        // when the facts number exactly the limit. A limit of 0 or less shows everything.
        if (limit > 0 && shown == limit) {
            more(total - shown);
            return;
        }
        if (haveA && (!haveB || a.row <= b.row)) {
            fact(a);
            haveA = own.next(a);
        } else {
            fact(b);
            haveB = skipped.next(b);
        }
    }
}

QString ReportParts::changeText(ValueChange change)
{
    return change == ValueChange::BlobReadAsText
               ? QStringLiteral("BLOB read as text")
               : QStringLiteral("ill-formed text replaced by U+FFFD");
}

namespace {

using ReportParts::Output;

// JSON's string form: quotes, backslashes and control characters escaped, the rest as UTF-8.
QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : Utf8::encode(text)) {
        // Unsigned, because where char is signed the bytes of a non-ASCII character would be
        // negative and pass for control characters below.
        const auto byte = uchar(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray jsonUtf8(const QByteArray &utf8)
{
    // The detour through QString puts U+FFFD where bytes are ill-formed, so the JSON stays valid
    // UTF-8.
    return jsonString(Utf8::decode(utf8.constData(), utf8.size()));
}

QByteArray hex(const QByteArray &bytes)
{
    return '"' + bytes.toHex().toUpper() + '"';
}

// The version 5 values of a row: each column with its storage class and its value as a string (a
// BLOB's in hexadecimal; text that is not well-formed UTF-8 with U+FFFD, and its bytes in
// hexadecimal as well), or null for NULL.
QByteArray valuesJson(const QList<RowValue> &values)
{
    // Indexed by the value's type, so the order has to follow ValueType.
    static const char *const types[] = {"null", "integer", "real", "text", "blob"};
    QByteArray out = "[";
    for (qsizetype i = 0; i < values.size(); ++i) {
        const RowValue &value = values[i];
        out += (i ? ", " : "") + QByteArray("{\"column\": ") + jsonString(value.column)
               + ", \"type\": \"" + types[int(value.type)] + "\", \"value\": ";
        // Integers and reals go out quoted too, so 9007199254740993 keeps its last digit in a
        // reader that holds numbers as doubles.
        if (value.type == ValueType::Null)
            out += "null";
        else if (value.type == ValueType::Blob)
            out += hex(value.bytes);
        else
            out += jsonUtf8(value.bytes);
        if (value.type == ValueType::Text
            && !Utf8::isValid(value.bytes.constData(), value.bytes.size()))
            out += ", \"hex\": " + hex(value.bytes);
        out += '}';
    }
    return out + ']';
}

// One fact about a row as a JSON object on one line.
QByteArray factJson(const RowFact &fact, bool rowids)
{
    static const char *const kinds[] = {"skipped", "leftOut", "renamed", "changed"};
    QByteArray object = "{\"row\": " + QByteArray::number(fact.row);
    if (rowids)
        object += ", \"rowid\": " + QByteArray::number(fact.rowid);
    object += ", \"fact\": \"" + QByteArray(kinds[int(fact.kind)]) + "\", \"key\": [";
    for (qsizetype i = 0; i < fact.key.size(); ++i) {
        object += (i ? ", " : "") + QByteArray("{\"column\": ") + jsonString(fact.key[i].column)
                  + ", \"value\": " + jsonUtf8(fact.key[i].bytes) + '}';
    }
    object += ']';
    if (fact.kind == RowFact::Kind::Skipped) {
        object += ", \"takenBy\": " + QByteArray::number(fact.takenBy);
        if (rowids && fact.takenBy > 0)
            object += ", \"takenByRowid\": " + QByteArray::number(fact.takenByRowid);
    }
    if (fact.kind == RowFact::Kind::Renamed)
        object += ", \"from\": " + jsonString(fact.renamedFrom);
    if (fact.kind == RowFact::Kind::Changed)
        object += ", \"column\": " + jsonString(fact.column)
                  + ", \"change\": " + jsonString(ReportParts::changeText(fact.change));
    if (!fact.values.isEmpty())
        object += ", \"values\": " + valuesJson(fact.values);
    return object + '}';
}

// The report as one JSON object, two spaces of indent a level, a fact about a row on a line.
class JsonWriter
{
public:
    explicit JsonWriter(Output &out)
        : m_out(out)
    {}

    void write(const ImportReport &report)
    {
        // Written directly, not through open, because m_first starts with an entry for this
        // object.
        m_out.add(QByteArrayView("{"));
        const RunHead &head = report.head;
        if (!head.program.isEmpty())
            member("program", jsonString(head.program));
        if (head.started.isValid())
            member("started", jsonString(head.started.toString(Qt::ISODate)));
        if (!head.computer.isEmpty())
            member("computer", jsonString(head.computer));
        if (!head.user.isEmpty())
            member("user", jsonString(head.user));
        member("run",
               jsonString(report.dryRun ? QStringLiteral("dry run") : QStringLiteral("import")));
        member("v5Folder", jsonString(report.v5Folder));
        member("v6Folder", jsonString(report.v6Folder));
        member("v5FolderAbsolute", jsonString(report.v5FolderAbsolute));
        member("v6FolderAbsolute", jsonString(report.v6FolderAbsolute));
        member("ended", jsonString(runEndText(report)));
        if (report.roomNeeded >= 0) {
            member("roomNeeded", QByteArray::number(report.roomNeeded));
            member("roomFree", QByteArray::number(report.roomFree));
        }
        questions(report.questions);
        open("kinds", '[');
        for (const KindReport &kind : report.kinds) {
            // element goes first: it writes the comma and the indentation that open leaves to its
            // caller when the name is null.
            element();
            open(nullptr, '{');
            this->kind(kind, report.dryRun);
            close('}');
        }
        close(']');
        m_out.add(QByteArrayView("\n}\n"));
    }

private:
    void kind(const KindReport &kind, bool dryRun)
    {
        const KindResult &result = kind.result;
        member("file", jsonString(kind.fileName));
        member("outcome", jsonString(outcomeText(result.outcome, dryRun)));
        if (result.outcome == KindOutcome::Failed)
            member("error", jsonString(kind.error));
        if (!result.cause.isEmpty())
            member("cause", jsonString(result.cause));
        if (!result.ownership.isEmpty())
            member("ownerNotKept", jsonString(result.ownership));
        if (!result.sourcePath.isEmpty())
            member("source", jsonString(result.sourcePath));
        if (result.sourceSize >= 0)
            member("sourceSize", QByteArray::number(result.sourceSize));
        if (kind.milliseconds >= 0) {
            member("milliseconds", QByteArray::number(kind.milliseconds));
            member("waitedMilliseconds", QByteArray::number(kind.waitedMilliseconds));
        }
        member("targetExisted", kind.targetExisted ? "true" : "false");
        questions(result.questions);
        // A database gets its tables list even when that is empty, while a settings file's members
        // go straight into the kind's object, and only once it was converted.
        if (result.isDatabase) {
            member("privateCopy", result.privateCopy ? "true" : "false");
            open("tables", '[');
            for (const TableReport &table : result.tables)
                this->table(table);
            close(']');
        } else if (result.settingsConverted) {
            settings(result.settings);
        }
    }

    void table(const TableReport &table)
    {
        element();
        open(nullptr, '{');
        member("name", jsonString(table.name));
        member("sourceTable", jsonString(table.sourceTable));
        // Without readable rowids, rowidName is null and factJson leaves the rowid out of each
        // fact, which is then known by its row number and key.
        const bool rowids = table.rowids == RowidAccess::Read;
        member("rowidName", rowids ? jsonString(table.rowidName) : QByteArray("null"));
        for (const ReportParts::Count &count : ReportParts::tableCounts)
            member(count.json, QByteArray::number(table.*count.count));
        open("facts", '[');
        ReportParts::forEachRowFact(
            table, 0,
            [&](const RowFact &fact) {
                element();
                m_out.add(factJson(fact, rowids));
            },
            [](qint64) {});
        close(']');
        close('}');
    }

    void settings(const SettingsFileReport &settings)
    {
        member("encoding", jsonString(settings.encoding));
        member("bytesRead", QByteArray::number(settings.bytesRead));
        member("bytesWritten", QByteArray::number(settings.bytesWritten));
        member("lines", QByteArray::number(settings.lines));
        member("breakLevelsRenamed", QByteArray::number(settings.breakLevelsRenamed));
        member("replaced", QByteArray::number(settings.replaced));
        if (!settings.replacedLines.isEmpty()) {
            QByteArrayList numbers;
            for (const qint64 line : settings.replacedLines)
                numbers << QByteArray::number(line);
            member("replacedLines", '[' + numbers.join(", ") + ']');
        }
        // Present only when true, unlike targetExisted, so a reader has to take its absence as
        // false.
        if (settings.oddByteDropped)
            member("oddByteDropped", "true");
    }

    // Each question with its exact text and the answer.
    void questions(const std::vector<AskedQuestion> &questions)
    {
        if (questions.empty())
            return;
        open("questions", '[');
        for (const AskedQuestion &question : questions) {
            element();
            open(nullptr, '{');
            member("question", jsonString(question.text));
            member("answer", question.yes ? "\"Yes\"" : "\"No\"");
            close('}');
        }
        close(']');
    }

    // Two spaces for each open level: a member of a kind, inside the report and its kinds list,
    // finds three entries in m_first and gets six.
    void newline() { m_out.add('\n' + QByteArray(m_first.size() * 2, ' ')); }
    void element()
    {
        if (!m_first.back())
            m_out.add(QByteArrayView(","));
        m_first.back() = false;
        newline();
    }
    // The value must be finished JSON, quotes included; the name is not escaped, so it has to be
    // free of quotes and backslashes.
    void member(const char *name, const QByteArray &value)
    {
        element();
        m_out.add('"' + QByteArray(name) + "\": " + value);
    }
    // A list or object: a member of the one open when named, else an element already begun.
    void open(const char *name, char bracket)
    {
        if (name) {
            element();
            m_out.add('"' + QByteArray(name) + "\": ");
        }
        m_out.add(QByteArray(1, bracket));
        m_first.push_back(true);
    }
    void close(char bracket)
    {
        // Copied out before pop_back, as back() of a vector<bool> is only a proxy for the bit.
        // Popping before newline puts the bracket at the parent's indentation; an empty list
        // closes right behind its opening bracket, as [].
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

void writeReportJson(const ImportReport &report, const ReportSink &sink)
{
    Output out(sink);
    JsonWriter(out).write(report);
    out.flush();
}

// With shown false the literal gives SQL the exact value. With shown true, control characters,
// line separators and misleading backslashes in text are escaped as in reportValue, for reading
// only: SQLite knows no backslash escapes and would take \x0a as four characters.
void ReportParts::appendSqlLiteral(QByteArray &out, const RowValue &value, bool shown)
{
    const QByteArray &bytes = value.bytes;
    const auto appendHex = [&out, &bytes] {
        static const char digits[] = "0123456789ABCDEF";
        const qsizetype at = out.size();
        out.resize(at + 2 * bytes.size());
        char *hex = out.data() + at;
        for (const char c : bytes) {
            *hex++ = digits[uchar(c) >> 4];
            *hex++ = digits[uchar(c) & 15];
        }
    };
    switch (value.type) {
    case ValueType::Null:
        out += "NULL";
        return;
    case ValueType::Integer:
        out += bytes;
        return;
    case ValueType::Real:
        // SQLite writes an infinity as Inf, which SQL would read as a name.
        out += bytes == "Inf"    ? QByteArray("9e999")
               : bytes == "-Inf" ? QByteArray("-9e999")
                                 : bytes;
        return;
    case ValueType::Blob:
        out += "x'";
        appendHex();
        out += '\'';
        return;
    case ValueType::Text:
        break;
    }
    // Goes before the escaping, which can then rely on whole UTF-8 sequences.
    if (!Utf8::isValid(bytes.constData(), bytes.size())) {
        out += "CAST(x'";
        appendHex();
        out += "' AS TEXT)";
        return;
    }
    out += '\'';
    const char *const text = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype plain = 0; // the bytes from here on go as they are, up to the next one that does not
    // Copies the plain bytes still pending, then the replacement, and lets the next plain stretch
    // begin after the bytes replaced. For O'Brien the quote at index 1 sends O and two quotes, and
    // plain becomes 2; Brien follows after the loop.
    const auto special = [&](qsizetype i, const char *replacement, qsizetype length) {
        out.append(text + plain, i - plain);
        out += replacement;
        plain = i + length;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = uchar(text[i]);
        // Zero past the end fits none of the ranges tested below, so a sequence is never followed
        // beyond the text.
        const auto next = [&](qsizetype ahead) {
            return i + ahead < size ? uchar(text[i + ahead]) : 0;
        };
        if (c == '\'') {
            special(i, "''", 1);
        } else if (!shown || (c >= 0x20 && c != 0x7F && c != 0xC2 && c != 0xE2 && c != '\\')) {
            // Nothing is copied yet; the byte joins the pending stretch. C2 and E2 are held back
            // only as possible lead bytes: a pound sign, C2 A3, matches no branch below and stays
            // plain as well.
            continue;
        } else if (c < 0x20 || c == 0x7F || (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F)) {
            // As reportValue writes the character: C0, DEL, and C1 (two bytes in UTF-8).
            const uint code = c == 0xC2 ? next(1) : c;
            // After C2 the second byte equals the code point, so C2 85 becomes \x85; a tab becomes
            // \x09. The closing 0 ends the string for special.
            const char escape[]
                = {'\\', 'x', "0123456789abcdef"[code >> 4], "0123456789abcdef"[code & 15], 0};
            special(i, escape, c == 0xC2 ? 2 : 1);
            // The loop's own increment then lands on the first byte after the character.
            i = plain - 1;
        } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            special(i, next(2) == 0xA8 ? "\\u2028" : "\\u2029", 3);
            i = plain - 1;
        } else if (c == '\\'
                   && looksLikeEscape(
                       QString::fromLatin1(text + i, std::min<qsizetype>(6, size - i)), 0)) {
            special(i, "\\x5c", 1);
        }
    }
    out.append(text + plain, size - plain);
    out += '\'';
}

QString sqlLiteral(const RowValue &value)
{
    QByteArray literal;
    ReportParts::appendSqlLiteral(literal, value, false);
    // Ill-formed text is hexadecimal by now, so decoding has nothing to replace in it.
    return QString::fromUtf8(literal);
}

QString reportValue(const QString &value)
{
    // Surrogates lie outside these ranges, so characters beyond U+FFFF pass through whole.
    const auto plain = [&value](qsizetype i) {
        const char16_t c = value[i].unicode();
        return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0x2028 && c != 0x2029
               && !(c == u'\\' && looksLikeEscape(value, i));
    };
    qsizetype i = 0;
    while (i < value.size() && plain(i))
        ++i;
    if (i == value.size())
        return value; // as a rule: nothing to escape
    QString out = value.left(i);
    out.reserve(value.size() + 16);
    for (; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        // The order matters: a backslash that gets past plain is one that looks like an escape,
        // and what reaches the last branch is at most 0x9F, so two digits hold it. A bell, 0x07,
        // becomes \x07.
        if (plain(i))
            out += QChar(c);
        else if (c == 0x2028 || c == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else if (c == u'\\')
            out += QStringLiteral("\\x5c");
        else
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}
