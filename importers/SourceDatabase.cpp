#include "importers/SourceDatabase.h"

#include "core/ReplacementFile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <array>

namespace {

// True when the database cannot be read in place without writing to it: a journal left by a
// writer that did not finish would be rolled back into the file, and a write-ahead log would be
// checkpointed into it, with side files created and removed beside it.
bool needsRecovery(const QString &path)
{
    if (Platform::entryExists(path + QStringLiteral("-journal"))
        || Platform::entryExists(path + QStringLiteral("-wal")))
        return true;
    Platform::InputFile file(path, Platform::InputFile::Sharing::LikeSQLite);
    char header[20];
    qsizetype got = 0;
    while (got < qsizetype(sizeof header)) {
        const qsizetype more = file.read(header + got, qsizetype(sizeof header) - got);
        if (more == 0)
            break;
        got += more;
    }
    // Bytes 18 and 19 of the header are 2 for a database in write-ahead log mode.
    return got == qsizetype(sizeof header) && (header[18] == 2 || header[19] == 2);
}

// A file as it is now. Besides size and time (whose resolution can hide a quick change), its
// first bytes: the database header's change counter, the log header's salts (new each time the
// log starts over) and the journal header's nonce.
struct FileState
{
    Platform::FileStamp stamp;
    QByteArray head;
    bool operator==(const FileState &) const = default;
};

FileState fileState(const QString &path)
{
    FileState state{Platform::fileStamp(path), {}};
    if (!state.stamp.exists)
        return state;
    try {
        Platform::InputFile file(path, Platform::InputFile::Sharing::LikeSQLite);
        state.head.resize(32);
        state.head.resize(file.read(state.head.data(), state.head.size()));
    } catch (const EFileError &) {
        // Gone or changed between the two looks: the states differ, and that is what counts.
        state.head = QByteArrayLiteral("<unreadable>");
    }
    return state;
}

const std::array<const char *, 3> sourceFiles{"", "-journal", "-wal"};

std::array<FileState, 3> sourceState(const QString &file)
{
    std::array<FileState, 3> states;
    for (size_t i = 0; i < sourceFiles.size(); ++i)
        states[i] = fileState(file + QLatin1String(sourceFiles[i]));
    return states;
}

constexpr int copyAttempts = 3;

// The error that ends the run at a version 5 database that cannot be read as one. The version 6
// file is only ever replaced by a complete new one, so it stays as it was.
QString damagedText(const QString &path, const QString &damage, const QString &leaveOut)
{
    return QStringLiteral(
               "The version 5 file \"%1\" is damaged (%2). Nothing was written for it: "
               "the %3 in the version 6 folder, if there is one, stays as it was. To go "
               "on, repair the file (the sqlite3 shell's .recover command saves what can "
               "still be read) or put back a copy from a backup; or %4 and import the "
               "rest")
        .arg(path, damage, QFileInfo(path).fileName(), leaveOut);
}

} // namespace

SourceDatabase::SourceDatabase(const QString &path,
                               const QString &copyPath,
                               const Platform::StopCheck &stop,
                               const QString &leaveOut)
    : m_copy(copyPath)
    , m_leaveOut(leaveOut)
{
    // Wherever the reading meets the damage (the schema, a page of rows far into a table), and
    // from the copy's reading thread too: said of the version 5 file, not of a private copy.
    m_database.SetErrorContext([path, leaveOut](const ESQLite3Error &error) {
        return error.isDamagedFile() ? damagedText(path, error.message(), leaveOut) : QString();
    });
    removeCopy(); // a leftover of a killed run
    // SQLite finds the journal beside the file a link leads to.
    const QString file = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
    if (file.isEmpty() || !needsRecovery(file)) {
        m_database.Open(path, TSQLite3Database::OpenMode::ReadOnly);
        beginReading(path);
        return;
    }
    m_isCopy = true;
    try {
        copySteadily(file, stop);
        m_database.Open(m_copy, TSQLite3Database::OpenMode::ReadWriteExisting);
        // The copy is thrown away: writing its log into it on closing would only take time.
        m_database.SkipCheckpointOnClose();
        beginReading(path);
    } catch (...) {
        m_database.Close();
        removeCopy();
        throw;
    }
}

void SourceDatabase::beginReading(const QString &path)
{
    // Every table of the kind, and the count of its rows, is read in this one read transaction:
    // one state of the file, which a server writing meanwhile cannot change under the import
    // (its commits wait for the end of the read). A commit under way is waited for a moment.
    m_database.SetBusyTimeout(2000);
    try {
        m_database.Execute(QStringLiteral("BEGIN"));
        m_database.Execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const ESQLite3Error &error) {
        if (!m_database.IsBusy())
            throw;
        throw EFileError(QStringLiteral("Cannot read file \"%1\". It is being written by another "
                                        "program (%2): stop the Tablewright 5 server, then import "
                                        "again")
                             .arg(path, error.message()));
    }
    // SQLite takes an empty file for a new database without tables, and the copy would fail on
    // the first one missing; after a recovery the pages are those the journal put back.
    const std::unique_ptr<TSQLite3Statement> pages
        = m_database.Prepare(QStringLiteral("PRAGMA page_count"));
    if (pages->StepRow() && pages->ColumnInt64(0) == 0)
        throw ESQLite3Error(damagedText(path, QStringLiteral("it is empty"), m_leaveOut));
}

SourceDatabase::~SourceDatabase()
{
    // Closing ends the read transaction, which wrote nothing: it raises nothing.
    m_database.Close();
    if (m_isCopy)
        removeCopy();
}

void SourceDatabase::copySteadily(const QString &file, const Platform::StopCheck &stop)
{
    for (int attempt = 1;; ++attempt) {
        const std::array<FileState, 3> before = sourceState(file);
        bool copied = true;
        try {
            for (size_t i = 0; i < sourceFiles.size(); ++i) {
                if (before[i].stamp.exists)
                    Platform::copyFile(file + QLatin1String(sourceFiles[i]),
                                       m_copy + QLatin1String(sourceFiles[i]), stop,
                                       before[i].stamp.size);
            }
        } catch (const EFileError &) {
            // A journal or log that went, or a file replaced, between the look and the copy is
            // a change like any other; a file that stayed as it was and still failed is not.
            if (sourceState(file) == before)
                throw;
            copied = false;
        }
        if (copied && sourceState(file) == before)
            return;
        removeCopy();
        if (attempt == copyAttempts)
            throw EFileError(
                QStringLiteral("Cannot read file \"%1\". It changed while it was being copied: "
                               "stop the Tablewright 5 server, then import again")
                    .arg(file));
        // A moment for the writer to finish, stopping when asked.
        for (int wait = 0; wait < 10 * attempt; ++wait) {
            if (stop && stop())
                throw EStopped();
            QThread::msleep(20);
        }
    }
}

void SourceDatabase::removeCopy() const
{
    Platform::deleteFile(m_copy);
    for (const char *suffix : Platform::sqliteSideSuffixes)
        Platform::deleteFile(m_copy + QLatin1String(suffix));
}
