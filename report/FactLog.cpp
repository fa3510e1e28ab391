#include "report/FactLog.h"

#include "core/Errors.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryFile>

namespace {

// Facts kept in memory before they go to the file; also the size of the file's writes.
constexpr qsizetype spillBytes = 1 << 20;

} // namespace

struct FactLog::State
{
    QStringList keyNames;
    QStringList sourceColumns;
    QByteArray buffer; // the facts after those in the file
    QBuffer device{&buffer};
    QDataStream out{&device};
    std::unique_ptr<QTemporaryFile> file; // made at the first spill
    qint64 count = 0;

    State()
    {
        device.open(QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
    }

    void spill()
    {
        if (!file) {
            file = std::make_unique<QTemporaryFile>();
            if (!file->open())
                throw EFileError(QStringLiteral("Cannot create a temporary file for the report. %1")
                                     .arg(file->errorString()));
        }
        if (file->write(buffer) != buffer.size() || !file->flush())
            throw EFileError(QStringLiteral("Cannot write the temporary file of the report. %1")
                                 .arg(file->errorString()));
        device.seek(0);
        buffer.resize(0);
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
    m_state->keyNames = keyNames;
    m_state->sourceColumns = sourceColumns;
}

qint64 FactLog::count() const
{
    return m_state->count;
}

void FactLog::append(const RowFact &fact)
{
    QDataStream &out = m_state->out;
    out << quint8(fact.kind) << fact.row << quint8(fact.key.size());
    for (const KeyValue &value : fact.key)
        out << value.bytes;
    switch (fact.kind) {
    case RowFact::Kind::Skipped:
        out << fact.takenBy;
        break;
    case RowFact::Kind::LeftOut:
        break;
    case RowFact::Kind::Renamed:
        out << fact.renamedFrom;
        break;
    case RowFact::Kind::Changed:
        out << quint16(m_state->sourceColumns.indexOf(fact.column)) << quint8(fact.change);
        break;
    }
    ++m_state->count;
    if (m_state->buffer.size() >= spillBytes)
        m_state->spill();
}

struct FactLog::Reader::State
{
    const FactLog::State &log;
    QFile file;
    QDataStream in;
    bool inMemory = false;
    QBuffer memory;

    explicit State(const FactLog::State &log)
        : log(log)
        , memory(const_cast<QByteArray *>(&log.buffer))
    {
        in.setVersion(QDataStream::Qt_6_0);
        if (log.file) {
            file.setFileName(log.file->fileName());
            if (!file.open(QIODevice::ReadOnly))
                throw EFileError(QStringLiteral("Cannot read the temporary file of the report. %1")
                                     .arg(file.errorString()));
            in.setDevice(&file);
        } else {
            toMemory();
        }
    }
    void toMemory()
    {
        memory.open(QIODevice::ReadOnly);
        in.setDevice(&memory);
        inMemory = true;
    }
};

FactLog::Reader::Reader(const FactLog &log)
    : m_state(std::make_unique<State>(*log.m_state))
{}

FactLog::Reader::~Reader() = default;

bool FactLog::Reader::next(RowFact &fact)
{
    QDataStream &in = m_state->in;
    if (in.atEnd()) {
        if (m_state->inMemory)
            return false;
        m_state->toMemory();
        if (in.atEnd())
            return false;
    }
    const FactLog::State &log = m_state->log;
    quint8 kind = 0;
    quint8 keyValues = 0;
    in >> kind >> fact.row >> keyValues;
    fact.kind = RowFact::Kind(kind);
    fact.key.resize(keyValues);
    for (int i = 0; i < keyValues; ++i) {
        fact.key[i].column = log.keyNames.value(i);
        in >> fact.key[i].bytes;
    }
    fact.takenBy = 0;
    fact.renamedFrom.clear();
    fact.column.clear();
    switch (fact.kind) {
    case RowFact::Kind::Skipped:
        in >> fact.takenBy;
        break;
    case RowFact::Kind::LeftOut:
        break;
    case RowFact::Kind::Renamed:
        in >> fact.renamedFrom;
        break;
    case RowFact::Kind::Changed: {
        quint16 column = 0;
        quint8 change = 0;
        in >> column >> change;
        fact.column = log.sourceColumns.value(column);
        fact.change = ValueChange(change);
        break;
    }
    }
    return true;
}
