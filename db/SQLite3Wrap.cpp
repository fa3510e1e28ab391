#include "db/SQLite3Wrap.h"

#include "core/Files.h"
#include "core/TextCodecs.h"
#include "db/SQLite3Utils.h"

#include <sqlite3.h>

#include <charconv>
#include <new>
#include <string>
#include <utility>

static ESQLite3Error notConnected()
{
    return ESQLite3Error(QStringLiteral("SQLite3 error: database is not connected."));
}

TSQLite3Database::~TSQLite3Database()
{
    try {
        Close();
    } catch (const ESQLite3Error &) {
        // A failed rollback: Close has released everything all the same, and SQLite rolls the
        // journal back when the file is next opened.
    }
}

void TSQLite3Database::Open(const QString &FileName, OpenMode mode)
{
    // SQLite's memory statistics take a global mutex on every allocation; nothing reads them. The
    // setting only takes before SQLite's first use, and is refused harmlessly after it.
    static const bool noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(noMemoryStatistics);
    Close();
    // No mutex: a connection and its statements are only ever used from one thread.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWriteExisting:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    // SQLite reads a name that begins with "file:" as a URI (Debian builds it so), which would
    // open another file, or none, with options taken from the text. The same relative path
    // behind "./" is never a URI; an absolute path cannot begin with "file:".
    const QString path = Platform::longPath(FileName);
    QByteArray name = EncodeUtf8(path);
    if (name.startsWith("file:"))
        name.prepend("./");
    const char *vfs = path == FileName ? nullptr : Platform::longPathSQLiteVfs;
    // On failure SQLite still hands back a handle: it holds the message and is released by Close.
    CheckError(sqlite3_open_v2(name.constData(), &FHandle, flags, vfs));
}

void TSQLite3Database::SetStopCheck(std::function<bool()> stop)
{
    CheckHandle();
    m_stopCheck = std::move(stop);
    sqlite3_progress_handler(
        FHandle, 4096,
        [](void *self) { return static_cast<TSQLite3Database *>(self)->m_stopCheck() ? 1 : 0; },
        this);
}

void TSQLite3Database::SetErrorContext(std::function<QString(const ESQLite3Error &)> context)
{
    m_errorContext = std::move(context);
}

void TSQLite3Database::SkipCheckpointOnClose()
{
    CheckHandle();
    CheckError(sqlite3_db_config(FHandle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr));
}

void TSQLite3Database::SetBusyTimeout(int milliseconds)
{
    CheckHandle();
    CheckError(sqlite3_busy_timeout(FHandle, milliseconds));
}

bool TSQLite3Database::IsBusy() const
{
    return FHandle && (sqlite3_errcode(FHandle) & 0xff) == SQLITE_BUSY;
}

void TSQLite3Database::Close()
{
    if (!FHandle)
        return;
    std::exception_ptr rollbackError;
    if (FTransactionOpen) {
        try {
            Rollback();
        } catch (const ESQLite3Error &) {
            rollbackError = std::current_exception();
        }
    }
    while (!FStatementList.isEmpty())
        FStatementList.takeLast()->Release();
    sqlite3_close(FHandle);
    FHandle = nullptr;
    FTransactionOpen = false;
    if (rollbackError)
        std::rethrow_exception(rollbackError);
}

void TSQLite3Database::Execute(const QString &SQL)
{
    CheckHandle();
    CheckError(sqlite3_exec(FHandle, EncodeUtf8(SQL).constData(), nullptr, nullptr, nullptr));
}

std::unique_ptr<TSQLite3Statement> TSQLite3Database::Prepare(const QString &SQL)
{
    return std::make_unique<TSQLite3Statement>(this, SQL);
}

bool TSQLite3Database::CanPrepare(const QString &SQL)
{
    CheckHandle();
    sqlite3_stmt *statement = nullptr;
    const int result
        = sqlite3_prepare_v2(FHandle, EncodeUtf8(SQL).constData(), -1, &statement, nullptr);
    sqlite3_finalize(statement);
    return result == SQLITE_OK;
}

void TSQLite3Database::BeginTransaction()
{
    if (FTransactionOpen)
        throw ESQLite3Error(QStringLiteral("Transaction is already opened."));
    Execute(QStringLiteral("BEGIN TRANSACTION;"));
    FTransactionOpen = true;
}

void TSQLite3Database::Commit()
{
    if (!FTransactionOpen)
        throw ESQLite3Error(QStringLiteral("No transaction is open"));
    Execute(QStringLiteral("COMMIT;"));
    FTransactionOpen = false;
}

void TSQLite3Database::Rollback()
{
    if (!FTransactionOpen)
        throw ESQLite3Error(QStringLiteral("No transaction is open"));
    Execute(QStringLiteral("ROLLBACK;"));
    FTransactionOpen = false;
}

qint64 TSQLite3Database::Changes() const
{
    return FHandle ? sqlite3_changes64(FHandle) : 0;
}

qint64 TSQLite3Database::LastInsertRowID()
{
    CheckHandle();
    return sqlite3_last_insert_rowid(FHandle);
}

void TSQLite3Database::SetLastInsertRowID(qint64 rowid)
{
    CheckHandle();
    sqlite3_set_last_insert_rowid(FHandle, rowid);
}

void TSQLite3Database::CheckError(int code)
{
    if (code != SQLITE_OK)
        throw LastError();
}

ESQLite3Error TSQLite3Database::LastError() const
{
    ESQLite3Error error(QStringLiteral("SQLite3 error: ") + DecodeUtf8(sqlite3_errmsg(FHandle), -1),
                        sqlite3_extended_errcode(FHandle));
    if (m_errorContext) {
        if (const QString told = m_errorContext(error); !told.isEmpty())
            return ESQLite3Error(told, error.code());
    }
    return error;
}

void TSQLite3Database::CheckHandle()
{
    if (!FHandle)
        throw notConnected();
}

TSQLite3Statement::TSQLite3Statement(TSQLite3Database *OwnerDatabase, const QString &SQL)
    : FOwnerDatabase(OwnerDatabase)
{
    // Only the first statement of the text is prepared. On a raise nothing is registered, and
    // finalizing the null handle in the destructor does nothing.
    FOwnerDatabase->CheckHandle();
    FOwnerDatabase->CheckError(sqlite3_prepare_v2(
        FOwnerDatabase->FHandle, EncodeUtf8(SQL).constData(), -1, &FHandle, nullptr));
    FOwnerDatabase->FStatementList.append(this);
}

TSQLite3Statement::~TSQLite3Statement()
{
    if (FOwnerDatabase)
        FOwnerDatabase->FStatementList.removeOne(this);
    sqlite3_finalize(FHandle);
}

void TSQLite3Statement::Release()
{
    sqlite3_finalize(FHandle);
    FHandle = nullptr;
    FOwnerDatabase = nullptr;
}

void TSQLite3Statement::CheckError(int code)
{
    if (!FOwnerDatabase)
        throw notConnected(); // released by its connection's Close
    FOwnerDatabase->CheckError(code);
}

void TSQLite3Statement::BindText(int ParamIndex, const QString &Value)
{
    const QByteArray bytes = EncodeUtf8(Value);
    // constData() of an empty array is "", never null: an empty text binds a zero-length TEXT.
    CheckError(sqlite3_bind_text(FHandle, ParamIndex, bytes.constData(), int(bytes.size()),
                                 SQLITE_TRANSIENT));
}

namespace {

// A value's text as UTF-8, as SQLite holds it or makes it. A BLOB yields its own bytes, read as
// UTF-8 like any text, in every database encoding: asking SQLite for its text would read the bytes
// in the database's encoding, so in a UTF-16 file x'6B31' would become U+316B and a one-byte BLOB
// the empty text. The type is taken first: reading the text converts the value.
QByteArrayView valueUtf8(sqlite3_value *value, bool &blob)
{
    blob = sqlite3_value_type(value) == SQLITE_BLOB;
    const char *data = blob ? static_cast<const char *>(sqlite3_value_blob(value))
                            : reinterpret_cast<const char *>(sqlite3_value_text(value));
    // The length after the text: in a UTF-16 database the conversion changes it.
    return QByteArrayView(data, sqlite3_value_bytes(value));
}

} // namespace

TextChange
TSQLite3Statement::ColumnStoredText(int ColumnIndex, QByteArrayView &text, QByteArray &mended) const
{
    bool blob = false;
    const QByteArrayView utf8 = valueUtf8(sqlite3_column_value(FHandle, ColumnIndex), blob);
    const TextChange fromBlob = blob ? TextFromBlob : TextUnchanged;
    if (Utf8::isValid(utf8.data(), utf8.size())) {
        text = utf8;
        return fromBlob;
    }
    mended = Utf8::encode(DecodeUtf8(utf8.data(), utf8.size())); // U+FFFD for what is ill-formed
    text = mended;
    return TextChange(TextReplaced | fromBlob);
}

void TSQLite3Statement::BindNull(int ParamIndex)
{
    CheckError(sqlite3_bind_null(FHandle, ParamIndex));
}

void TSQLite3Statement::BindInt64(int ParamIndex, qint64 Value)
{
    CheckError(sqlite3_bind_int64(FHandle, ParamIndex, Value));
}

void TSQLite3Statement::BindStaticUtf8(int ParamIndex, QByteArrayView Value)
{
    // Never a null pointer: that would bind NULL instead of an empty text.
    const char *data = Value.isEmpty() ? "" : Value.data();
    CheckError(sqlite3_bind_text(FHandle, ParamIndex, data, int(Value.size()), SQLITE_STATIC));
}

bool ESQLite3Error::isInterrupt() const
{
    return m_code != notSQLites && (m_code & 0xff) == SQLITE_INTERRUPT;
}

bool ESQLite3Error::isDamagedFile() const
{
    return m_code != notSQLites
           && ((m_code & 0xff) == SQLITE_CORRUPT || (m_code & 0xff) == SQLITE_NOTADB);
}

bool TSQLite3Statement::StepYieldsRow()
{
    return Step() == SQLITE_ROW;
}

int TSQLite3Statement::Step()
{
    return sqlite3_step(FHandle);
}

void TSQLite3Statement::Reset()
{
    sqlite3_reset(FHandle);
}

int TSQLite3Statement::StepAndReset()
{
    const int result = Step();
    Reset();
    return result;
}

bool TSQLite3Statement::StepRow()
{
    const int result = Step();
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    CheckError(result);
    return false;
}

bool TSQLite3Statement::StepInsert()
{
    const int result = Step();
    const bool stored = result == SQLITE_DONE || result == SQLITE_ROW;
    if (!stored && (result & 0xFF) != SQLITE_CONSTRAINT)
        ThrowStepError();
    Reset();
    return stored;
}

void TSQLite3Statement::ThrowStepError()
{
    if (!FOwnerDatabase)
        throw notConnected();
    const ESQLite3Error error = FOwnerDatabase->LastError();
    Reset();
    throw error;
}

int TSQLite3Statement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FHandle);
}

int TSQLite3Statement::ColumnCount() const
{
    return sqlite3_column_count(FHandle);
}

QString TSQLite3Statement::ColumnName(int ColumnIndex) const
{
    return DecodeUtf8(sqlite3_column_name(FHandle, ColumnIndex), -1);
}

QString TSQLite3Statement::ColumnText(int ColumnIndex) const
{
    bool blob = false;
    const QByteArrayView utf8 = valueUtf8(sqlite3_column_value(FHandle, ColumnIndex), blob);
    return DecodeUtf8(utf8.data(), utf8.size());
}

QString TSQLite3Statement::ColumnText(int ColumnIndex, TextChange &change) const
{
    bool blob = false;
    const QByteArrayView utf8 = valueUtf8(sqlite3_column_value(FHandle, ColumnIndex), blob);
    change = TextChange((blob ? TextFromBlob : TextUnchanged)
                        | (Utf8::isValid(utf8.data(), utf8.size()) ? TextUnchanged : TextReplaced));
    return DecodeUtf8(utf8.data(), utf8.size());
}

qint64 TSQLite3Statement::ColumnInt64(int ColumnIndex) const
{
    return sqlite3_column_int64(FHandle, ColumnIndex);
}

StorageClass
TSQLite3Statement::ColumnValue(int ColumnIndex, QByteArrayView &bytes, QByteArray &digits) const
{
    sqlite3_value *value = sqlite3_column_value(FHandle, ColumnIndex);
    const int type = sqlite3_value_type(value); // first: reading the text converts the value
    bytes = QByteArrayView();
    switch (type) {
    case SQLITE_NULL:
        return StorageClass::Null;
    case SQLITE_INTEGER: {
        // Written here, without SQLite's printf or a change to the value.
        digits.resize(24);
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(),
                                           sqlite3_value_int64(value));
        digits.resize(written.ptr - digits.data());
        bytes = digits;
        return StorageClass::Integer;
    }
    case SQLITE_FLOAT: {
        // SQLite's own text has 15 digits; where they do not give the number back, 17 do.
        const double number = sqlite3_value_double(value);
        digits = QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                            sqlite3_value_bytes(value));
        bool ok = false;
        if (digits.toDouble(&ok) != number && ok)
            digits = QByteArray::number(number, 'g', 17);
        bytes = digits;
        return StorageClass::Real;
    }
    default:
        break;
    }
    bool blob = false;
    bytes = valueUtf8(value, blob);
    return blob ? StorageClass::Blob : StorageClass::Text;
}

struct TSQLite3RowTable::State
{
    TSQLite3RowSource &source;
    int columns;
    std::exception_ptr error; // what the source raised, until Run raises it again
};

namespace {

// SQLite's callbacks for a row table. None lets a C++ error through SQLite's C frames: each keeps
// what the source raised for Run and tells SQLite that the statement failed.
struct RowVtab : sqlite3_vtab
{
    TSQLite3RowTable::State *state;
};

struct RowCursor : sqlite3_vtab_cursor
{
    bool atEnd = false;
};

TSQLite3RowTable::State &stateOf(sqlite3_vtab_cursor *cursor)
{
    return *static_cast<RowVtab *>(cursor->pVtab)->state;
}

int rowConnect(sqlite3 *db, void *state, int, const char *const *, sqlite3_vtab **vtab, char **)
{
    auto &table = *static_cast<TSQLite3RowTable::State *>(state);
    std::string declaration = "CREATE TABLE x(";
    for (int column = 0; column < table.columns; ++column)
        declaration += (column ? ", c" : "c") + std::to_string(column);
    declaration += ')';
    if (const int result = sqlite3_declare_vtab(db, declaration.c_str()); result != SQLITE_OK)
        return result;
    auto *made = new (std::nothrow) RowVtab();
    if (!made)
        return SQLITE_NOMEM;
    made->state = &table;
    *vtab = made;
    return SQLITE_OK;
}

int rowDisconnect(sqlite3_vtab *vtab)
{
    delete static_cast<RowVtab *>(vtab);
    return SQLITE_OK;
}

int rowBestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    // One way to read it: from the first row to the last, once.
    info->estimatedCost = 1e6;
    return SQLITE_OK;
}

int rowOpen(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    auto *made = new (std::nothrow) RowCursor();
    if (!made)
        return SQLITE_NOMEM;
    *cursor = made;
    return SQLITE_OK;
}

int rowClose(sqlite3_vtab_cursor *cursor)
{
    delete static_cast<RowCursor *>(cursor);
    return SQLITE_OK;
}

int moveOn(sqlite3_vtab_cursor *cursor)
{
    TSQLite3RowTable::State &state = stateOf(cursor);
    try {
        static_cast<RowCursor *>(cursor)->atEnd = !state.source.NextRow();
        return SQLITE_OK;
    } catch (...) {
        state.error = std::current_exception();
        static_cast<RowCursor *>(cursor)->atEnd = true;
        return SQLITE_ERROR;
    }
}

int rowFilter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **)
{
    return moveOn(cursor);
}

int rowNext(sqlite3_vtab_cursor *cursor)
{
    return moveOn(cursor);
}

int rowEof(sqlite3_vtab_cursor *cursor)
{
    return static_cast<RowCursor *>(cursor)->atEnd ? 1 : 0;
}

int rowColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    TSQLite3RowTable::State &state = stateOf(cursor);
    try {
        const QByteArrayView value = state.source.Value(column);
        if (value.isNull())
            sqlite3_result_null(context);
        else
            sqlite3_result_text(context, value.isEmpty() ? "" : value.data(), int(value.size()),
                                SQLITE_STATIC);
        return SQLITE_OK;
    } catch (...) {
        state.error = std::current_exception();
        return SQLITE_ERROR;
    }
}

int rowRowid(sqlite3_vtab_cursor *, sqlite3_int64 *rowid)
{
    *rowid = 0; // no statement of the copy asks for it
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the table is there under the module's name, without a CREATE
// VIRTUAL TABLE that would go into the file's schema.
const sqlite3_module rowModule = {
    0,         nullptr, rowConnect, rowBestIndex, rowDisconnect, nullptr, rowOpen, rowClose,
    rowFilter, rowNext, rowEof,     rowColumn,    rowRowid,      nullptr, nullptr, nullptr,
    nullptr,   nullptr, nullptr,    nullptr,      nullptr,       nullptr, nullptr, nullptr,
};

} // namespace

TSQLite3RowTable::TSQLite3RowTable(TSQLite3Database &database,
                                   const QString &name,
                                   int columns,
                                   TSQLite3RowSource &source)
    : m_database(database)
    , m_handle(database.FHandle)
    , m_name(EncodeUtf8(name))
    , m_state(std::make_unique<State>(State{source, columns, nullptr}))
{
    m_database.CheckHandle();
    m_database.CheckError(
        sqlite3_create_module_v2(m_handle, m_name.constData(), &rowModule, m_state.get(), nullptr));
}

TSQLite3RowTable::~TSQLite3RowTable()
{
    // A connection closed meanwhile has dropped the module with itself.
    if (m_database.FHandle && m_database.FHandle == m_handle)
        sqlite3_create_module_v2(m_handle, m_name.constData(), nullptr, nullptr, nullptr);
}

void TSQLite3RowTable::Run(TSQLite3Statement &statement)
{
    m_state->error = nullptr;
    const int result = statement.Step();
    if (const std::exception_ptr error = std::exchange(m_state->error, nullptr)) {
        statement.Reset();
        std::rethrow_exception(error);
    }
    if (result != SQLITE_DONE)
        statement.ThrowStepError();
    statement.Reset();
}

TSQLite3Transaction::TSQLite3Transaction(TSQLite3Database &database)
    : m_database(database)
{
    m_database.BeginTransaction();
}

TSQLite3Transaction::~TSQLite3Transaction()
{
    if (!m_database.TransactionOpen())
        return;
    try {
        m_database.Rollback();
    } catch (const ESQLite3Error &) {
        // Nothing was committed; SQLite rolls the journal back when the file is next opened.
    }
}

void TSQLite3Transaction::Commit()
{
    m_database.Commit();
}
