#include "report/FactLog.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/TextCodecs.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <string>
#include <vector>

namespace {

// A block goes to the file when its texts or its records reach about a MiB.
constexpr size_t blockBytes = 1 << 20;
constexpr size_t blockRecords = 1 << 15;

// One fact as the log keeps it: its entry, and where its texts (the key's values, then the
// renamed-from name) are in the block's texts.
struct Record
{
    FactLog::Entry entry;
    quint32 textsAt = 0;
    quint32 lengths[FactLog::maxKeyColumns + 1] = {};
    quint8 texts = 0;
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

qint64 FactLog::count() const
{
    return m_state->count;
}

void FactLog::append(const Entry &entry, const QByteArrayView *key, QStringView renamedFrom)
{
    Block &block = m_state->block;
    Record &record = block.records.emplace_back();
    record.entry = entry;
    record.textsAt = quint32(block.texts.size());
    const auto addText = [&](QByteArrayView text) {
        block.texts.append(text.data(), size_t(text.size()));
        record.lengths[record.texts++] = quint32(text.size());
    };
    for (qsizetype i = 0; i < m_state->keyNames.size(); ++i)
        addText(key[i]);
    if (entry.kind == RowFact::Kind::Renamed)
        addText(Utf8::encode(renamedFrom.toString()));
    ++m_state->count;
    if (block.texts.size() >= blockBytes || block.records.size() >= blockRecords)
        m_state->spill();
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
    const char *texts = m_state->block->texts.data() + record->textsAt;
    qsizetype at = 0;
    const auto text = [&](int i) {
        const QByteArray bytes(texts + at, record->lengths[i]);
        at += bytes.size();
        return bytes;
    };
    const Entry &entry = record->entry;
    fact.kind = entry.kind;
    fact.row = entry.row;
    fact.takenBy = entry.takenBy;
    fact.change = entry.change;
    fact.column
        = entry.kind == RowFact::Kind::Changed ? log.sourceColumns.value(entry.column) : QString();
    fact.key.resize(log.keyNames.size());
    for (qsizetype i = 0; i < log.keyNames.size(); ++i)
        fact.key[i] = {log.keyNames[i], text(int(i))};
    fact.renamedFrom = entry.kind == RowFact::Kind::Renamed
                           ? Utf8::decode(texts + at, record->lengths[log.keyNames.size()])
                           : QString();
    return true;
}
