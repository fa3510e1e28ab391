/*
 * Turns a gathered ImportReport into two forms: text of "key: value" lines for people and a JSON
 * object for programs. Both go through the kinds in order, give the general facts first and then
 * either the tables of a database or the facts of a settings file. The text form escapes values
 * taken from the data so that they cannot break a line, while the JSON form hands over the raw
 * strings. Both rely on changedKey to unpack the row keys of changed values and on changeText for
 * the wording, so the two forms agree. The report itself is only read.
 */
#include "importers/ImportReport.h"

#include "core/TextCodecs.h"

#include <cstring>

#include <QJsonArray>

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Each part is escaped before the joining, so a note's key reads "Author=Bob, Subject=hi" on one
// line even if a value holds a line break.
QString keyText(const RowKey &key)
{
    QStringList parts;
    for (const QString &part : key)
        parts << reportValue(part);
    return parts.join(QStringLiteral(", "));
}

// Rows count from 1, which leaves takenBy 0 free to mean that no earlier row holds the key. Row 7
// with takenBy 3 gives "row 7 (Property=X): key already taken by row 3".
QString skippedText(const SkippedRow &row)
{
    const QString reason
        = row.takenBy > 0
              ? QStringLiteral("key already taken by row %1").arg(row.takenBy)
              : QStringLiteral("refused by a constraint of the version 6 table other than its key");
    // The key and the reason go in by one call with two arguments: they are put in together, so a
    // "%3" inside a key's own data is not taken for a place to fill.
    return QStringLiteral("row %1 (%2): %3").arg(row.row).arg(keyText(row.key), reason);
}

// Lines "prefix: item" for each of count items, shortened after limit items when limit > 0;
// only the items shown are made.
template<typename Item>
void appendList(QStringList &lines, const QString &prefix, qsizetype count, Item item, int limit)
{
    // A limit of 0 shows the whole list. With limit 5 and count 8 five items are shown and the
    // last line says "and 3 more"; with count 5 there is no such line.
    const qsizetype shown = limit > 0 ? std::min<qsizetype>(limit, count) : count;
    for (qsizetype i = 0; i < shown; ++i)
        lines << prefix + QStringLiteral(": ") + item(i);
    if (shown < count)
        lines << prefix + QStringLiteral(": and %1 more").arg(count - shown);
}

// The parts stay separate and unescaped here, so a reader of the JSON need not split a joined
// string.
QJsonArray keyJson(const RowKey &key)
{
    return QJsonArray::fromStringList(key);
}

} // namespace

QString reportValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // The backslash is doubled so that an escape can be told from data that looks like one: a
        // line feed becomes \x0a, while the four characters \x0a in the data become \\x0a.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString reportText(const ImportReport &report, int listLimit)
{
    QStringList lines;
    lines << QStringLiteral("run: %1").arg(report.dryRun ? QStringLiteral("dry run")
                                                         : QStringLiteral("import"));
    lines << QStringLiteral("version 5 data folder: ") + reportValue(report.v5Folder);
    lines << QStringLiteral("version 6 data folder: ") + reportValue(report.v6Folder);
    // The ending may be an error's text, which can hold line breaks, so it is escaped like a path.
    lines << QStringLiteral("run ended: ") + reportValue(report.ended);
    for (const KindReport &kind : report.kinds) {
        // The prefix is repeated on each line of the kind, so a line picked out by a search still
        // says which file it is about.
        const QString file = kind.fileName + QStringLiteral(": ");
        lines << file + QStringLiteral("outcome: ") + reportValue(kind.outcome);
        if (!kind.reason.isEmpty())
            lines << file + QStringLiteral("reason: ") + reportValue(kind.reason);
        if (!kind.sourcePath.isEmpty())
            lines << file + QStringLiteral("source: ") + reportValue(kind.sourcePath);
        // Below zero means the size was not learned and gives no line; 0 is a real size, that of
        // an empty file, and is printed. The time follows the same rule.
        if (kind.sourceSize >= 0)
            lines << file + QStringLiteral("source size: %1 bytes").arg(kind.sourceSize);
        if (kind.milliseconds >= 0)
            lines << file + QStringLiteral("time: %1 ms").arg(kind.milliseconds);
        lines << file + QStringLiteral("version 6 file existed: ") + yesNo(kind.targetExisted);
        if (kind.isDatabase) {
            lines << file + QStringLiteral("read from a private copy (source needed recovery): ")
                         + yesNo(kind.privateCopy);
            for (const TableReport &table : kind.tables) {
                const QString prefix = file + QStringLiteral("table ") + table.name;
                // The four counters are printed even when zero, so that the sum can be checked
                // from the text alone: read 10 = written 8 + skipped 1 + left out 1.
                lines << prefix + QStringLiteral(": read: %1").arg(table.read);
                lines << prefix + QStringLiteral(": written: %1").arg(table.written);
                lines << prefix + QStringLiteral(": skipped: %1").arg(table.skipped);
                lines << prefix + QStringLiteral(": left out by rule: %1").arg(table.leftOut);
                // The limit applies to each list of each table by itself, not to the report as a
                // whole.
                appendList(
                    lines, prefix + QStringLiteral(": skipped row"),
                    qsizetype(table.skippedRows.size()),
                    [&](qsizetype i) { return skippedText(table.skippedRows[size_t(i)]); },
                    listLimit);
                appendList(
                    lines, prefix + QStringLiteral(": left out"), table.leftOutNames.size(),
                    [&](qsizetype i) { return reportValue(table.leftOutNames[i]); }, listLimit);
                appendList(
                    lines, prefix + QStringLiteral(": renamed"), qsizetype(table.renames.size()),
                    [&](qsizetype i) {
                        const Rename &rename = table.renames[size_t(i)];
                        return reportValue(rename.from) + QStringLiteral(" -> ")
                               + reportValue(rename.to);
                    },
                    listLimit);
                // Each entry finds its key by its own keyAt, so a shortened list unpacks only the
                // keys it shows.
                appendList(
                    lines, prefix + QStringLiteral(": changed value"),
                    qsizetype(table.changedValues.size()),
                    [&](qsizetype i) {
                        const ChangedValue &value = table.changedValues[size_t(i)];
                        return QStringLiteral("%1: column %2: %3")
                            .arg(keyText(table.changedKey(value, table.keyNames)),
                                 table.changedColumn(value), TableReport::changeText(value.change));
                    },
                    listLimit);
            }
        } else if (!kind.settings.encoding.isEmpty()) {
            // Reached only when the encoding is known; a settings file that was not read that far
            // ends with its general lines.
            const SettingsFileReport &settings = kind.settings;
            lines << file + QStringLiteral("encoding: ") + settings.encoding;
            lines << file + QStringLiteral("bytes read: %1").arg(settings.bytesRead);
            lines << file + QStringLiteral("bytes written: %1").arg(settings.bytesWritten);
            lines << file + QStringLiteral("lines: %1").arg(settings.lines);
            lines << file
                         + QStringLiteral("BreakLevels elements renamed: %1")
                               .arg(settings.breakLevelsRenamed);
            lines
                << file
                       + QStringLiteral("characters replaced by U+FFFD: %1").arg(settings.replaced);
            // The count above covers all replaced characters, this list only the first of them, so
            // a count of 25 can stand beside ten line numbers. listLimit does not touch it.
            if (!settings.replacedLines.isEmpty()) {
                QStringList numbers;
                for (const qint64 line : settings.replacedLines)
                    numbers << QString::number(line);
                lines << file
                             + QStringLiteral("replaced on lines (first %1): ")
                                   .arg(SettingsFileReport::replacedLinesKept)
                             + numbers.join(QStringLiteral(", "));
            }
        }
    }
    // The join puts breaks only between lines; the added one ends the last line.
    return lines.join(u'\n') + u'\n';
}

// Takes no limit: every list is given in full. Strings go in raw, because Qt escapes them when the
// JSON is written out.
QJsonObject reportJson(const ImportReport &report)
{
    QJsonArray kinds;
    for (const KindReport &kind : report.kinds) {
        QJsonObject object{{"file", kind.fileName},
                           {"outcome", kind.outcome},
                           {"targetExisted", kind.targetExisted}};
        // A fact that is not known leaves its member out, so a reader must test for the name
        // instead of looking for "" or -1.
        if (!kind.reason.isEmpty())
            object.insert("reason", kind.reason);
        if (!kind.sourcePath.isEmpty())
            object.insert("source", kind.sourcePath);
        if (kind.sourceSize >= 0)
            object.insert("sourceSize", kind.sourceSize);
        if (kind.milliseconds >= 0)
            object.insert("milliseconds", kind.milliseconds);
        if (kind.isDatabase) {
            object.insert("privateCopy", kind.privateCopy);
            QJsonArray tables;
            for (const TableReport &table : kind.tables) {
                QJsonArray skippedRows;
                // takenBy is passed on as the number, so a reader must know that 0 means a
                // constraint other than the key.
                for (const SkippedRow &row : table.skippedRows)
                    skippedRows.append(QJsonObject{
                        {"row", row.row}, {"key", keyJson(row.key)}, {"takenBy", row.takenBy}});
                QJsonArray renames;
                for (const Rename &rename : table.renames)
                    renames.append(QJsonObject{{"from", rename.from}, {"to", rename.to}});
                QJsonArray changed;
                for (const ChangedValue &value : table.changedValues)
                    changed.append(
                        QJsonObject{{"key", keyJson(table.changedKey(value, table.keyNames))},
                                    {"column", table.changedColumn(value)},
                                    {"change", TableReport::changeText(value.change)}});
                tables.append(
                    QJsonObject{{"name", table.name},
                                {"read", table.read},
                                {"written", table.written},
                                {"skipped", table.skipped},
                                {"leftOut", table.leftOut},
                                {"skippedRows", skippedRows},
                                {"leftOutNames", QJsonArray::fromStringList(table.leftOutNames)},
                                {"renames", renames},
                                {"changedValues", changed}});
            }
            // Present for every database, if only as an empty array, whereas "settingsFile"
            // appears only once an encoding is known.
            object.insert("tables", tables);
        } else if (!kind.settings.encoding.isEmpty()) {
            const SettingsFileReport &settings = kind.settings;
            QJsonArray replacedLines;
            for (const qint64 line : settings.replacedLines)
                replacedLines.append(line);
            object.insert("settingsFile",
                          QJsonObject{{"encoding", settings.encoding},
                                      {"bytesRead", settings.bytesRead},
                                      {"bytesWritten", settings.bytesWritten},
                                      {"lines", settings.lines},
                                      {"breakLevelsRenamed", settings.breakLevelsRenamed},
                                      {"replaced", settings.replaced},
                                      {"replacedLines", replacedLines}});
        }
        kinds.append(object);
    }
    return QJsonObject{{"run", report.dryRun ? "dry run" : "import"},
                       {"v5Folder", report.v5Folder},
                       {"v6Folder", report.v6Folder},
                       {"ended", report.ended},
                       {"kinds", kinds}};
}

// Unpacks keyColumns values from changedKeys, starting at the entry's keyAt. With the bytes 03
// "Bob" 02 "hi" and the names Author and Subject, the position goes from 0 to 4 to 7 and the
// result is "Author=Bob", "Subject=hi". If the bytes run out early, the key has fewer parts.
RowKey TableReport::changedKey(const ChangedValue &value, const QStringList &names) const
{
    RowKey key;
    // Read as unsigned: where char is signed, a byte of 0x80 or more would be negative, pass the
    // test below 0x80 and end the length too soon.
    const auto *bytes = reinterpret_cast<const uchar *>(changedKeys.constData());
    const qsizetype size = changedKeys.size();
    qsizetype at = value.keyAt;
    for (int i = 0; i < keyColumns && at < size; ++i) {
        qsizetype length = 0;
        // The lowest seven bits come first. AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300; a length
        // under 128 takes one byte.
        for (int shift = 0; at < size; shift += 7) {
            const uchar byte = bytes[at++];
            length |= qsizetype(byte & 0x7F) << shift;
            if (byte < 0x80)
                break;
        }
        // A length that reaches past the end is cut to what is left: at 95 of 100 bytes, a length
        // of 9 becomes 5.
        length = std::min(length, size - at);
        // value(i) gives an empty string when there is no such name, so the part then reads
        // "=value" and the loop goes on.
        key << names.value(i) + u'=' + Utf8::decode(changedKeys.constData() + at, length);
        at += length;
    }
    return key;
}

// Whatever is not BlobReadAsText gets the second wording, so a new kind of change needs a case of
// its own here.
QString TableReport::changeText(ChangedValue::Change change)
{
    return change == ChangedValue::BlobReadAsText
               ? QStringLiteral("BLOB read as text")
               : QStringLiteral("ill-formed text replaced by U+FFFD");
}
