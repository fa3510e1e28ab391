#include "importers/CopyPhase.h"

#include "core/TextCodecs.h"
#include "db/SQLite3Utils.h"
#include "db/SQLite3Wrap.h"
#include "report/RunReport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// A fact about the current row, before its key is known: the rule may still rename it.
struct RowCopy::Pending
{
    RowFact::Kind kind;
    int column = 0;                                 // Changed
    ValueChange change = ValueChange::TextReplaced; // Changed
    QString renamedFrom;                            // Renamed
};

namespace {

ValueType valueType(StorageClass storage)
{
    switch (storage) {
    case StorageClass::Integer:
        return ValueType::Integer;
    case StorageClass::Real:
        return ValueType::Real;
    case StorageClass::Text:
        return ValueType::Text;
    case StorageClass::Blob:
        return ValueType::Blob;
    case StorageClass::Null:
        break;
    }
    return ValueType::Null;
}

} // namespace

const ValueBytes *RowValues::read(const TSQLite3Statement &select, int columns)
{
    m_digits.resize(size_t(columns));
    m_values.resize(size_t(columns));
    for (int column = 0; column < columns; ++column) {
        ValueBytes &value = m_values[size_t(column)];
        value.type = valueType(select.ColumnValue(column, value.bytes, m_digits[size_t(column)]));
    }
    return m_values.data();
}

RowCopy::RowCopy(const TSQLite3Statement &select,
                 int columns,
                 bool rowids,
                 const CopyPhase &phase,
                 TableReport &table)
    : m_select(select)
    , m_columns(columns)
    , m_rowids(rowids)
    , m_phase(phase)
    , m_table(table)
    , m_places(valuePlaces(phase))
    , m_valueCount(boundValueCount(m_places))
    , m_row(size_t(m_valueCount))
    , m_made(size_t(m_valueCount))
{}

void RowBatch::Bytes::grow(size_t room)
{
    auto larger = std::make_unique_for_overwrite<char[]>(room);
    if (m_size)
        std::memcpy(larger.get(), m_data.get(), m_size);
    m_data = std::move(larger);
    m_room = room;
}

// Defined here because Pending is a complete type only from this point on.
RowCopy::~RowCopy() = default;

QString RowCopy::columnName(int column) const
{
    checkColumn(column);
    return m_select.ColumnName(column);
}

void RowCopy::indexOutOfRange()
{
    throw ESQLite3Error(QStringLiteral("SQLite3 error: column index out of range"));
}

bool RowCopy::copy(RowBatch &batch, qint64 place)
{
    m_batch = &batch;
    m_place = place;
    // Where the table has no rowid the place stands in, so that the writer's runs of rows read one
    // after the other stay whole; the report does not show it.
    m_rowid = m_rowids ? m_select.ColumnInt64(m_columns) : place;
    const bool kept = m_phase.rule(*this);
    if (kept) {
        storeRow();
        batch.places.push_back(place);
        batch.rowids.push_back(m_rowid);
    } else {
        std::fill(m_row.begin(), m_row.end(), QByteArrayView());
    }
    if (!m_pending.empty() || !kept)
        reportFacts(kept);
    return kept;
}

// The row's values into the batch, in one piece; a value the rule did not bind is NULL.
void RowCopy::storeRow()
{
    size_t size = 0;
    for (const QByteArrayView &value : m_row)
        size += size_t(value.size());
    char *const start = m_batch->bytes.extend(size);
    const auto first = quint32(start - m_batch->bytes.data());
    quint32 at = first;
    for (QByteArrayView &value : m_row) {
        if (value.isNull()) {
            m_batch->values.push_back({0, RowBatch::unbound});
            continue;
        }
        if (!value.isEmpty())
            std::memcpy(start + (at - first), value.data(), size_t(value.size()));
        m_batch->values.push_back({at, quint32(value.size())});
        at += quint32(value.size());
        value = QByteArrayView();
    }
}

// The row's facts, each with the row's key as stored: the key columns' values as bound, or for a
// row left out, the name it was left out by, and its values as read.
void RowCopy::reportFacts(bool kept)
{
    QByteArrayView key[FactLog::maxKeyColumns];
    QByteArray leftOutName;
    const ValueBytes *values = nullptr;
    if (kept) {
        const size_t row = m_batch->places.size() - 1; // the one just added
        for (int i = 0; i < m_phase.keyColumns; ++i)
            key[i] = m_batch->value(row, size_t(m_valueCount), size_t(m_places[size_t(i)]));
    } else {
        leftOutName = Utf8::encode(m_leftOutName);
        key[0] = leftOutName;
        m_pending.push_back({RowFact::Kind::LeftOut, 0, ValueChange::TextReplaced, {}});
    }
    for (const Pending &pending : m_pending) {
        if (pending.kind == RowFact::Kind::LeftOut)
            values = m_values.read(m_select, m_columns);
        m_table.rowFacts.append(
            {pending.kind, m_place, m_rowid, 0, 0, pending.column, pending.change}, key,
            pending.renamedFrom, values);
    }
    m_pending.clear();
}

void RowCopy::noteChange(unsigned change, int column)
{
    if (change & TextFromBlob)
        m_pending.push_back({RowFact::Kind::Changed, column, ValueChange::BlobReadAsText, {}});
    if (change & TextReplaced)
        m_pending.push_back({RowFact::Kind::Changed, column, ValueChange::TextReplaced, {}});
    // One value can carry both changes; it then gives two facts and counts twice.
    m_table.changedValues += ((change & TextFromBlob) ? 1 : 0) + ((change & TextReplaced) ? 1 : 0);
}

void RowCopy::fixedValueBound()
{
    throw std::logic_error("a rule bound a column of a fixed value");
}

void RowCopy::bindUtf8(int param, QByteArrayView utf8)
{
    const auto place = size_t(placeOf(param));
    m_made[place] = utf8.toByteArray(); // the rule's bytes need not outlive the call
    m_row[place] = QByteArrayView(m_made[place].constData(), m_made[place].size());
}

void RowCopy::bindText(int param, const QString &text)
{
    bindUtf8(param, Utf8::encode(text));
}

// Every value of the copy goes through here, once for each column of each row: its text is
// SQLite's own bytes where they are well-formed, copied into the batch with the whole row.
void RowCopy::bindColumn(int param, int column)
{
    checkColumn(column);
    const auto place = size_t(placeOf(param));
    QByteArrayView text;
    if (const TextChange change = m_select.ColumnStoredText(column, text, m_made[place]))
        noteChange(change, column);
    m_row[place] = text.isNull() ? QByteArrayView("", 0) : text;
}

QString RowCopy::columnText(int column)
{
    checkColumn(column);
    TextChange change = TextUnchanged;
    QString text = m_select.ColumnText(column, change);
    if (change)
        noteChange(change, column);
    return text;
}

// Returns false so that a rule can end with "return row.leaveOut(name)".
bool RowCopy::leaveOut(const QString &name)
{
    m_leftOutName = name;
    return false;
}

// Only records the renaming; the rule must bind the new name itself.
void RowCopy::rename(const QString &from, const QString &to)
{
    Q_UNUSED(to); // the key as bound says it
    ++m_table.renamed;
    m_pending.push_back({RowFact::Kind::Renamed, 0, ValueChange::TextReplaced, from});
}

void findRowids(TSQLite3Database &source, TableReport &table)
{
    const std::unique_ptr<TSQLite3Statement> info = source.Prepare(
        QStringLiteral("PRAGMA table_xinfo(%1)").arg(QuotedSqlName(table.sourceTable)));
    QList<QByteArray> taken;
    while (info->StepRow())
        taken << info->ColumnText(1).toUtf8().toLower(); // SQLite ignores ASCII letter case only
    for (const char *name : {"rowid", "_rowid_", "oid"}) {
        if (taken.contains(name))
            continue;
        table.rowidName = QLatin1String(name);
        table.rowids
            = source.CanPrepare(QStringLiteral("SELECT %1 FROM %2")
                                    .arg(table.rowidName, QuotedSqlName(table.sourceTable)))
                  ? RowidAccess::Read
                  : RowidAccess::NoneInTable;
        return;
    }
    table.rowidName.clear();
    table.rowids = RowidAccess::HiddenByColumns;
}

// Read again by rowid, or where the table has none, by reading the rows again up to their places:
// it costs nothing where no row was refused.
void addSkippedValues(TSQLite3Database &source,
                      const CopyPhase &phase,
                      TableReport &table,
                      int columns)
{
    if (table.skippedRows.count() == 0)
        return;
    const bool byRowid = table.rowids == RowidAccess::Read;
    const std::unique_ptr<TSQLite3Statement> select = source.Prepare(
        byRowid ? selectStatement(phase) + QStringLiteral(" WHERE %1 = ?1").arg(table.rowidName)
                : selectStatement(phase));
    FactLog withValues;
    withValues.setColumns(table.skippedRows.keyNames(), table.skippedRows.sourceColumns());
    {
        RowValues values;
        FactLog::Reader reader(table.skippedRows);
        RowFact fact;
        qint64 place = 0;
        while (reader.next(fact)) {
            bool found = true;
            if (byRowid) {
                select->BindInt64(1, fact.rowid);
                found = select->StepRow();
            } else {
                while (found && place < fact.row && (found = select->StepRow()))
                    ++place;
            }
            withValues.append(fact, found ? values.read(*select, columns) : nullptr);
            if (byRowid)
                select->Reset();
        }
    }
    table.skippedRows = std::move(withValues);
}
