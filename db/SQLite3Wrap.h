#pragma once

#include "core/Errors.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

using PSQLite3 = sqlite3 *;
using PSQLite3Stmt = sqlite3_stmt *;

// The one error the SQLite layer raises: its message, and SQLite's result code when SQLite raised
// it (extended codes included).
class ESQLite3Error : public EImportError
{
public:
    static constexpr int notSQLites = -1; // raised by this layer, or by the importers

    explicit ESQLite3Error(const QString &message, int code = notSQLites)
        : EImportError(message)
        , m_code(code)
    {}

    int code() const { return m_code; }
    // SQLite ended the statement because the connection's stop check asked it to.
    bool isInterrupt() const;
    // SQLite found the file damaged, or no database at all (SQLITE_CORRUPT, SQLITE_NOTADB).
    bool isDamagedFile() const;

private:
    int m_code;
};

class TSQLite3Statement;

// A stored value's storage class, by SQLite's own codes.
enum class StorageClass { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

// What reading a stored value as text changed on the way, as flags.
enum TextChange : unsigned {
    TextUnchanged = 0,
    TextReplaced = 1, // ill-formed UTF-8 became U+FFFD
    TextFromBlob = 2, // the value was a BLOB, read as text
};

// One connection to one database file, with at most one explicit transaction. Statements prepared
// on it belong to whoever asked for them; those still alive when the connection closes are
// finalized by it, last prepared first, and stay behind detached.
class TSQLite3Database
{
public:
    enum class OpenMode { ReadWriteCreate, ReadWriteExisting, ReadOnly };

    TSQLite3Database() = default;
    ~TSQLite3Database(); // closes; never raises
    TSQLite3Database(const TSQLite3Database &) = delete;
    TSQLite3Database &operator=(const TSQLite3Database &) = delete;

    // ReadWriteExisting refuses to create a missing file, so a source that vanished is not
    // replaced by a new empty database; ReadOnly never writes the file or creates one beside it.
    void Open(const QString &FileName, OpenMode mode = OpenMode::ReadWriteCreate);
    // Once stop returns true, whatever SQLite is running on this connection ends with
    // "interrupted"; it is asked every few thousand steps of SQLite's virtual machine.
    void SetStopCheck(std::function<bool()> stop);
    // For a throwaway copy: closing no longer writes a write-ahead log into the file first.
    void SkipCheckpointOnClose();
    // What the connection's owner knows of the file and SQLite does not (which file it is, what to
    // do): SQLite's errors on this connection raise the message it makes of them instead, with
    // SQLite's code; an empty text keeps SQLite's. Called from the thread that meets the error,
    // a copy's reading thread too. It stays for later opens.
    void SetErrorContext(std::function<QString(const ESQLite3Error &error)> context);
    // How long a statement waits for another connection's lock before it fails as busy.
    void SetBusyTimeout(int milliseconds);
    // True when the last failure on this connection was another connection's lock.
    bool IsBusy() const;
    void Close();
    void Execute(const QString &SQL);
    std::unique_ptr<TSQLite3Statement> Prepare(const QString &SQL);
    // True when SQLite can prepare the statement: its tables and columns are there. Raises only
    // when the connection is closed.
    bool CanPrepare(const QString &SQL);
    void BeginTransaction();
    void Commit();
    void Rollback();
    // Rows the last INSERT stored (sqlite3_changes).
    qint64 Changes() const;
    // The rowid of the row the last successful INSERT stored (of its last row, for several). An
    // INSERT ... SELECT sets it as it stores each row, before it reads the next.
    qint64 LastInsertRowID();
    // Sets what LastInsertRowID gives until the next row is stored.
    void SetLastInsertRowID(qint64 rowid);

    PSQLite3 Handle() const { return FHandle; }
    bool TransactionOpen() const { return FTransactionOpen; }

private:
    friend class TSQLite3Statement;
    friend class TSQLite3RowTable;
    void CheckError(int code);
    void CheckHandle();
    ESQLite3Error LastError() const; // "SQLite3 error: " and SQLite's text for the connection

    PSQLite3 FHandle = nullptr;
    QList<TSQLite3Statement *> FStatementList; // in the order of preparation
    bool FTransactionOpen = false;
    std::function<bool()> m_stopCheck;
    std::function<QString(const ESQLite3Error &)> m_errorContext;
};

// One prepared statement. Parameters count from 1, result columns from 0. Stepping and reading
// never raise: they return SQLite's codes and values.
class TSQLite3Statement
{
public:
    TSQLite3Statement(TSQLite3Database *OwnerDatabase, const QString &SQL);
    ~TSQLite3Statement();
    TSQLite3Statement(const TSQLite3Statement &) = delete;
    TSQLite3Statement &operator=(const TSQLite3Statement &) = delete;

    // An empty text binds a zero-length TEXT value, never NULL.
    void BindText(int ParamIndex, const QString &Value);

    // Binds UTF-8 bytes that stay valid until the statement has been stepped (constants, say).
    void BindStaticUtf8(int ParamIndex, QByteArrayView Value);
    void BindNull(int ParamIndex);
    void BindInt64(int ParamIndex, qint64 Value);

    int Step();
    // True when the statement yields a row; false at its end, and on any failure, which the
    // caller takes for "not known" rather than an error.
    bool StepYieldsRow();
    void Reset();
    int StepAndReset();

    // For copying rows: true while the select yields a row, false at its end; any other result
    // (a damaged or unreadable source) raises instead of passing for the end of the rows.
    bool StepRow();
    // For inserting a row: true when stored, false when a constraint refused it (a key that is
    // there already); any other failure (disk full, I/O error, read-only file) raises.
    bool StepInsert();

    int ColumnCount() const;
    int ParameterCount() const;
    QString ColumnName(int ColumnIndex) const;
    // NULL reads as empty text; a BLOB as its bytes read as UTF-8, whatever the database's
    // encoding.
    QString ColumnText(int ColumnIndex) const;
    QString ColumnText(int ColumnIndex, TextChange &change) const;
    // The column's value as the import stores it: its text in UTF-8, well-formed UTF-8 as SQLite
    // holds it (valid until the next step), ill-formed with U+FFFD, in mended, and whether the way
    // to text changed it.
    TextChange ColumnStoredText(int ColumnIndex, QByteArrayView &text, QByteArray &mended) const;
    qint64 ColumnInt64(int ColumnIndex) const;
    // The column's value as stored, to show it: its storage class, and in bytes a text as UTF-8
    // (as stored, even when ill-formed), a BLOB's own bytes, an INTEGER as SQLite writes it, a REAL
    // with the digits that read back as the same number (in digits), nothing for NULL. Valid until
    // the next step.
    StorageClass ColumnValue(int ColumnIndex, QByteArrayView &bytes, QByteArray &digits) const;

    PSQLite3Stmt Handle() const { return FHandle; }
    TSQLite3Database *OwnerDatabase() const { return FOwnerDatabase; }

private:
    friend class TSQLite3Database;
    friend class TSQLite3RowTable;
    void CheckError(int code);
    // The step failed: resets the statement and raises the connection's error, taken before the
    // reset, which would not keep it.
    [[noreturn]] void ThrowStepError();
    void Release(); // finalizes and detaches from the owner

    PSQLite3Stmt FHandle = nullptr;
    TSQLite3Database *FOwnerDatabase = nullptr;
};

// Rows that a statement reads from a TSQLite3RowTable: SQLite moves the source on from row to row
// as the statement needs them, and asks for each column's value of the row it is on.
class TSQLite3RowSource
{
public:
    virtual ~TSQLite3RowSource() = default;
    // Moves to the first row, then to the next one each time; false when there is none left. It
    // may raise: the statement then fails, and TSQLite3RowTable::Run raises the same error.
    virtual bool NextRow() = 0;
    // The current row's value of the column (from 0) as UTF-8, which SQLite does not copy until it
    // needs it: it stays valid until the next NextRow. A null view is NULL, an empty one that is
    // not null a zero-length text.
    virtual QByteArrayView Value(int column) const = 0;
};

// A table of the connection, for as long as this lives, that a statement names as name and whose
// rows are the source's: columns columns, named c0, c1 and so on, without a declared type (a
// virtual table of SQLite). Statements that read it are prepared after it is made and finalized
// before it goes; each reads the source once.
class TSQLite3RowTable
{
public:
    TSQLite3RowTable(TSQLite3Database &database,
                     const QString &name,
                     int columns,
                     TSQLite3RowSource &source);
    ~TSQLite3RowTable(); // never raises
    TSQLite3RowTable(const TSQLite3RowTable &) = delete;
    TSQLite3RowTable &operator=(const TSQLite3RowTable &) = delete;

    // Steps the statement, which reads this table, to its end and resets it. What the source
    // raised is raised again here, once SQLite has ended the statement (an error never passes
    // through SQLite's own frames); any other failure raises SQLite's error.
    void Run(TSQLite3Statement &statement);

    struct State; // what SQLite's callbacks reach, through the module's own pointer

private:
    TSQLite3Database &m_database;
    PSQLite3 m_handle;
    QByteArray m_name;
    std::unique_ptr<State> m_state;
};

// The one transaction of a connection for the length of a scope: begun on construction, rolled
// back on destruction unless Commit() succeeded, so an error that leaves the scope stores nothing.
class TSQLite3Transaction
{
public:
    explicit TSQLite3Transaction(TSQLite3Database &database);
    ~TSQLite3Transaction(); // never raises
    TSQLite3Transaction(const TSQLite3Transaction &) = delete;
    TSQLite3Transaction &operator=(const TSQLite3Transaction &) = delete;

    void Commit();

private:
    TSQLite3Database &m_database;
};
