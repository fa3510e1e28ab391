#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What a run did, fact by fact, gathered by the importers as they go: counters for every row and
// details only for the rows that did not arrive as they were. Nothing in it grows with the number
// of rows copied unchanged.

// The values of a row's key, "Column=value" each, in the key's order.
using RowKey = QStringList;

struct SkippedRow
{
    RowKey key;
    qint64 row = 0;     // the row's place among the rows read from its table, from 1
    qint64 takenBy = 0; // the earlier row (same count) that holds the key; 0: another constraint
};

// A value that did not arrive as it was read. Tables where every row has one are common (a BLOB
// column), so an entry takes eight bytes and its row's key values live in the table's changedKeys:
// each its length (seven bits a byte, the last byte below 0x80) and the value's UTF-8 bytes as
// SQLite held them.
struct ChangedValue
{
    enum Change : quint8 { TextReplaced, BlobReadAsText };

    quint32 keyAt = 0;  // in TableReport::changedKeys
    quint16 column = 0; // in TableReport::sourceColumns
    Change change = TextReplaced;
};

struct Rename
{
    QString from;
    QString to;
};

// One version 5 table copied into version 6. Every row read is written, skipped (the destination
// refused it) or left out by rule: read = written + skipped + leftOut.
struct TableReport
{
    QString name; // the version 6 table
    qint64 read = 0;
    qint64 written = 0;
    qint64 skipped = 0;
    qint64 leftOut = 0;
    QStringList keyNames; // the key columns of the version 6 table
    std::vector<SkippedRow> skippedRows;
    QStringList leftOutNames; // by rule, in the order read
    std::vector<Rename> renames;
    std::vector<ChangedValue> changedValues;
    QStringList sourceColumns; // of the version 5 select, named by changed values
    QByteArray changedKeys;    // the keys of the changed values, see ChangedValue
    int keyColumns = 0;        // values in each key of changedKeys

    // A changed value's row key, "Column=value" each, and its column and change as words.
    RowKey changedKey(const ChangedValue &value, const QStringList &keyNames) const;
    QString changedColumn(const ChangedValue &value) const
    {
        return sourceColumns.value(value.column);
    }
    static QString changeText(ChangedValue::Change change);
};

// One settings file re-encoded.
struct SettingsFileReport
{
    static constexpr int replacedLinesKept = 10;

    QString encoding; // as found: "UTF-8 with a mark", "UTF-16 LE", ...
    qint64 bytesRead = 0;
    qint64 bytesWritten = 0;
    qint64 lines = 0;
    qint64 breakLevelsRenamed = 0; // elements, a start and an end tag each
    qint64 replaced = 0;           // characters that became U+FFFD
    QList<qint64> replacedLines;   // the lines, from 1, of the first replacedLinesKept of them
};

struct KindReport
{
    QString fileName;   // "System.db"
    QString sourcePath; // empty: the importer did not get as far as its source
    qint64 sourceSize = -1;
    QString outcome; // "imported", "NOT imported", "NOT found", "stopped", or the error text
    QString reason;  // why NOT imported, when the importer said
    qint64 milliseconds = -1;
    bool privateCopy = false;   // the source needed recovery and was read from a copy
    bool targetExisted = false; // in the version 6 folder before the run (a real run asks)
    bool isDatabase = false;
    std::vector<TableReport> tables;
    SettingsFileReport settings; // when not a database
};

struct ImportReport
{
    bool dryRun = false;
    QString v5Folder;
    QString v6Folder;
    QString ended; // how the run ended: "completed", "stopped", an error, a folder problem
    std::vector<KindReport> kinds;
};

// The report as lines of "key: value", every fact on a line of its own, each line prefixed by the
// file it is about. listLimit > 0 shortens each list to that many entries and "and N more" (for
// reading on screen); the report file is never shortened.
QString reportText(const ImportReport &report, int listLimit = 0);
QJsonObject reportJson(const ImportReport &report);

// A value as it appears in the text report: control characters and backslashes escaped, so that
// every fact stays on one line whatever the data holds.
QString reportValue(const QString &value);
