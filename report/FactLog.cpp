#include "report/FactLog.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/TextCodecs.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A block goes to the file when its texts or its records reach about a MiB.
constexpr size_t blockBytes = 1 << 20;
constexpr size_t blockRecords = 1 << 15;

// One fact as the log keeps it: its entry, and where its texts are in the block's texts: each
// key value, the renamed-from name of a Renamed fact, then for a fact with values each value's
// type; every text and value is its length (four bytes) and its bytes.
struct Record
{
    FactLog::Entry entry;
    quint32 textsAt = 0;
    bool hasValues = false;
};

} // namespace

struct FactLog::Block
{
    std::vector<Record> records;
    std::string texts;

    void clear()
    {
        records.clear();
        texts.clear();
    }
    // The block as one QDataStream record: its records as they are in memory (the file is read
    // back by this process only), and its texts.
    void write(QDataStream &out) const
    {
        out << quint32(records.size());
        out.writeRawData(reinterpret_cast<const char *>(records.data()),
                         int(records.size() * sizeof(Record)));
        out << QByteArray::fromRawData(texts.data(), qsizetype(texts.size()));
    }
    bool read(QDataStream &in)
    {
        quint32 count = 0;
        in >> count;
        records.resize(count);
        in.readRawData(reinterpret_cast<char *>(records.data()), int(count * sizeof(Record)));
        QByteArray bytes;
        in >> bytes;
        texts.assign(bytes.constData(), size_t(bytes.size()));
        return in.status() == QDataStream::Ok;
    }
};

namespace {

// Opened without Qt's buffer, and written through its descriptor: Qt takes a block that a full
// disk stops part way for written, with no reason ("Unknown error").
class SpillFile : public QTemporaryFile
{
public:
    bool openUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

// What the operator can act on: the folder, the variable that chooses it, and the system's reason.
EFileError spillError(const char *what, const QString &cause)
{
    return EFileError(
        QStringLiteral("Cannot %1 the report's temporary file in the temporary folder "
                       "\"%2\" (%3): %4. A run keeps the facts of its report there "
                       "until it ends; point %3 at a writable folder with room.")
            .arg(QLatin1String(what), QDir::toNativeSeparators(QDir::tempPath()),
                 QLatin1String(Platform::temporaryFolderVariable), cause));
}

} // namespace

struct FactLog::State
{
    QStringList keyNames;
    QStringList sourceColumns;
    Block block;                     // the facts after those in the file
    std::unique_ptr<SpillFile> file; // made at the first full block
    qint64 count = 0;

    void spill()
    {
        if (!file) {
            file = std::make_unique<SpillFile>();
            if (!file->openUnbuffered())
                throw spillError("create", file->errorString());
        }
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        block.write(out);
        if (const QString cause = Platform::writeToDescriptor(file->handle(), bytes);
            !cause.isEmpty())
            throw spillError("write", cause);
        block.clear();
    }
};

FactLog::FactLog()
    : m_state(std::make_unique<State>())
{}

FactLog::~FactLog() = default;
FactLog::FactLog(FactLog &&) noexcept = default;
FactLog &FactLog::operator=(FactLog &&) noexcept = default;

void FactLog::setColumns(const QStringList &keyNames, const QStringList &sourceColumns)
{
    Q_ASSERT(keyNames.size() <= maxKeyColumns);
    m_state->keyNames = keyNames;
    m_state->sourceColumns = sourceColumns;
}

const QStringList &FactLog::keyNames() const
{
    return m_state->keyNames;
}

const QStringList &FactLog::sourceColumns() const
{
    return m_state->sourceColumns;
}

qint64 FactLog::count() const
{
    return m_state->count;
}

void FactLog::append(const Entry &entry,
                     const QByteArrayView *key,
                     QStringView renamedFrom,
                     const ValueBytes *values)
{
    Block &block = m_state->block;
    Record &record = block.records.emplace_back();
    record.entry = entry;
    record.textsAt = quint32(block.texts.size());
    record.hasValues = values != nullptr;
    const auto addText = [&block](QByteArrayView text) {
        const auto length = quint32(text.size());
        block.texts.append(reinterpret_cast<const char *>(&length), sizeof length);
        block.texts.append(text.data(), size_t(text.size()));
    };
    for (qsizetype i = 0; i < m_state->keyNames.size(); ++i)
        addText(key[i]);
    if (entry.kind == RowFact::Kind::Renamed)
        addText(Utf8::encode(renamedFrom.toString()));
    for (qsizetype i = 0; values && i < m_state->sourceColumns.size(); ++i) {
        block.texts.push_back(char(values[i].type));
        addText(values[i].bytes);
    }
    ++m_state->count;
    if (block.texts.size() >= blockBytes || block.records.size() >= blockRecords)
        m_state->spill();
}

void FactLog::append(const RowFact &fact, const ValueBytes *values)
{
    QByteArrayView key[maxKeyColumns];
    for (qsizetype i = 0; i < fact.key.size() && i < maxKeyColumns; ++i)
        key[i] = fact.key[i].bytes;
    const int column = int(m_state->sourceColumns.indexOf(fact.column));
    append({fact.kind, fact.row, fact.rowid, fact.takenBy, fact.takenByRowid, std::max(column, 0),
            fact.change},
           key, fact.renamedFrom, values);
}

struct FactLog::Reader::State
{
    const FactLog::State &log;
    QFile file;
    QDataStream in;
    Block fileBlock;
    const Block *block = nullptr; // the one being read
    size_t next = 0;              // its next record

    explicit State(const FactLog::State &log)
        : log(log)
    {
        if (log.file) {
            file.setFileName(log.file->fileName());
            if (!file.open(QIODevice::ReadOnly))
                throw EFileError(
                    QStringLiteral("Cannot read the report's temporary file \"%1\". %2")
                        .arg(file.fileName(), file.errorString()));
            in.setDevice(&file);
        }
    }
    // The next record: from the file's blocks, then from the block in memory; nullptr at the end.
    const Record *take()
    {
        while (!block || next == block->records.size()) {
            if (block == &log.block)
                return nullptr;
            next = 0;
            if (file.isOpen() && !in.atEnd()) {
                if (!fileBlock.read(in))
                    throw EFileError(
                        QStringLiteral("Cannot read the report's temporary file \"%1\". %2")
                            .arg(file.fileName(), file.errorString()));
                block = &fileBlock;
            } else {
                block = &log.block;
            }
        }
        return &block->records[next++];
    }
};

FactLog::Reader::Reader(const FactLog &log)
    : m_state(std::make_unique<State>(*log.m_state))
{}

FactLog::Reader::~Reader() = default;

bool FactLog::Reader::next(RowFact &fact)
{
    const Record *record = m_state->take();
    if (!record)
        return false;
    const FactLog::State &log = m_state->log;
    const char *at = m_state->block->texts.data() + record->textsAt;
    // Into the fact's own arrays, whose room the next fact read into it reuses.
    const auto text = [&at](QByteArray &bytes) {
        quint32 length = 0;
        std::memcpy(&length, at, sizeof length);
        bytes.resize(length);
        std::memcpy(bytes.data(), at + sizeof length, length);
        at += sizeof length + length;
    };
    const Entry &entry = record->entry;
    fact.kind = entry.kind;
    fact.row = entry.row;
    fact.rowid = entry.rowid;
    fact.takenBy = entry.takenBy;
    fact.takenByRowid = entry.takenByRowid;
    fact.change = entry.change;
    fact.column
        = entry.kind == RowFact::Kind::Changed ? log.sourceColumns.value(entry.column) : QString();
    fact.key.resize(log.keyNames.size());
    for (qsizetype i = 0; i < log.keyNames.size(); ++i) {
        fact.key[i].column = log.keyNames[i];
        text(fact.key[i].bytes);
    }
    if (entry.kind == RowFact::Kind::Renamed) {
        QByteArray from;
        text(from);
        fact.renamedFrom = Utf8::decode(from.constData(), from.size());
    } else {
        fact.renamedFrom.clear();
    }
    fact.values.resize(record->hasValues ? log.sourceColumns.size() : 0);
    for (qsizetype i = 0; i < fact.values.size(); ++i) {
        RowValue &value = fact.values[i];
        value.column = log.sourceColumns[i];
        value.type = ValueType(*at++);
        text(value.bytes);
    }
    return true;
}
