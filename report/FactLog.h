#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A value that did not arrive as it was read.
enum class ValueChange : quint8 {
    TextReplaced,   // ill-formed UTF-8 became U+FFFD
    BlobReadAsText, // a BLOB, stored as the text its bytes read as in UTF-8
};

// One column of a row's key and its value's bytes (UTF-8, as stored).
struct KeyValue
{
    QString column;
    QByteArray bytes;
};
using RowKey = QList<KeyValue>;

// A version 5 value's storage class.
enum class ValueType : quint8 { Null, Integer, Real, Text, Blob };

// A value as the version 5 row holds it: a text's UTF-8 bytes as stored (even when ill-formed), a
// BLOB's own bytes, a number as text, nothing for NULL.
struct ValueBytes
{
    ValueType type = ValueType::Null;
    QByteArrayView bytes;
};
struct RowValue
{
    QString column; // the version 5 column
    ValueType type = ValueType::Null;
    QByteArray bytes;
};

// Something that happened to one row of a table, naming the row by its version 5 rowid, its place
// among the rows read and its key as stored (as it would have been stored, for a row that was
// not). A row that did not arrive carries its version 5 values, so that it can be found and put
// back by hand.
struct RowFact
{
    enum class Kind : quint8 {
        Skipped, // the destination refused the row
        LeftOut, // a rule left the row out by its name (the key)
        Renamed, // a rule gave the key another name (renamedFrom: the version 5 name)
        Changed, // a value changed on its way to text (column, change)
    };

    Kind kind = Kind::Skipped;
    qint64 row = 0;   // the place
    qint64 rowid = 0; // in version 5, where the table has rowids (TableReport::rowids)
    RowKey key;
    qint64 takenBy = 0;      // Skipped: the place of the earlier row that holds the key; 0: none,
                             // another constraint refused the row
    qint64 takenByRowid = 0; // and its version 5 rowid
    QString renamedFrom;     // Renamed
    QString column;          // Changed: the version 5 column
    ValueChange change = ValueChange::TextReplaced;
    QList<RowValue> values; // Skipped, LeftOut: every column read, in order; empty when not known
};

// The facts of one table, in the order they were added. It keeps a block of about a MiB in
// memory and writes full blocks to a temporary file that goes with the log, so a table with
// millions of facts costs disk, not memory. A fact costs a fixed-size record and its texts and
// values; column names are kept once in the log, not per fact.
class FactLog
{
public:
    static constexpr int maxKeyColumns = 4;

    FactLog();
    ~FactLog();
    FactLog(FactLog &&) noexcept;
    FactLog &operator=(FactLog &&) noexcept;

    // The names the facts' keys, changed columns and values refer to; set before the first
    // append.
    void setColumns(const QStringList &keyNames, const QStringList &sourceColumns);
    const QStringList &keyNames() const;
    const QStringList &sourceColumns() const;

    // What a fact says besides its key: RowFact without its texts.
    struct Entry
    {
        RowFact::Kind kind = RowFact::Kind::Skipped;
        qint64 row = 0;
        qint64 rowid = 0;
        qint64 takenBy = 0; // Skipped
        qint64 takenByRowid = 0;
        int column = 0; // Changed: in the source columns
        ValueChange change = ValueChange::TextReplaced;
    };
    // key: the key's values as stored, one per key column; renamedFrom for a Renamed fact; values:
    // none, or one per source column. Raises EFileError when the temporary file cannot be written.
    void append(const Entry &entry,
                const QByteArrayView *key,
                QStringView renamedFrom = {},
                const ValueBytes *values = nullptr);
    // The same fact, with values.
    void append(const RowFact &fact, const ValueBytes *values);
    qint64 count() const;

    // Reads the facts back from the first, one at a time.
    class Reader
    {
    public:
        explicit Reader(const FactLog &log);
        ~Reader();
        bool next(RowFact &fact); // false after the last

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

private:
    struct Block;
    struct State;
    std::unique_ptr<State> m_state;
};
