#include "db/ExclusiveDatabase.h"

#include "core/Files.h"
#include "core/ReplacementFile.h"

#include <sqlite3.h>

namespace {

bool hasSideFiles(const QString &path)
{
    for (const char *suffix : Platform::sqliteSideSuffixes) {
        if (Platform::entryExists(path + QLatin1String(suffix)))
            return true;
    }
    return false;
}

EReplaceError inUse(const QString &reason)
{
    return EReplaceError(QStringLiteral("The file is in use by another program (%1). Stop the "
                                        "Tablewright 6 server, then import again.")
                             .arg(reason));
}

// The one look for another program's hold, the same in a dry run and a real one, asked before this
// program opens the file itself: any lock on the file (SQLite's readers and writers, or another
// program's lock of its own) or on its shared memory (every connection in log mode), then a holder
// that keeps the file from being replaced. A lock says more than the system's words for an open
// file, and is looked for first.
void lookForHolders(const QString &path)
{
    if (Platform::lockedByAnotherProgram(path)
        || Platform::lockedByAnotherProgram(path + QStringLiteral("-shm")))
        throw inUse(QStringLiteral("SQLite3 error: database is locked"));
    if (const QString heldOpen = Platform::heldOpenRefusal(path); !heldOpen.isEmpty())
        throw inUse(heldOpen);
}

} // namespace

ExclusiveDatabase::ExclusiveDatabase(const QString &path, const QString &sourcePath, Access access)
    : m_path(path)
{
    if (Platform::sameFile(path, sourcePath)) {
        leaveSourceFile(sourcePath, access);
        return;
    }
    if (!Platform::isRegularFileEntry(path)) {
        if (access == Access::TakeOver)
            removeSideFiles();
        return;
    }
    lookForHolders(path);
    if (access == Access::LookOnly)
        return;
    takeOver();
    // Where a file held open cannot be deleted, the side files this connection holds go once it
    // has let go of them (releaseForReplacement).
    if (Platform::openFilesCanBeReplaced)
        removeSideFiles();
}

void ExclusiveDatabase::refuseIfHeld(const QString &path, const QString &sourcePath)
{
    // The version 5 file under a second name is the version 5 server's to hold.
    if (Platform::isRegularFileEntry(path) && !Platform::sameFile(path, sourcePath))
        lookForHolders(path);
}

ExclusiveDatabase::~ExclusiveDatabase()
{
    release();
}

void ExclusiveDatabase::release()
{
    // Only a lock is held and nothing was changed under it: closing ends the transaction.
    m_database.Close();
}

void ExclusiveDatabase::releaseForReplacement()
{
    const bool taken = m_database.Handle() != nullptr;
    release();
    if (taken && !Platform::openFilesCanBeReplaced)
        removeSideFiles();
}

void ExclusiveDatabase::takeOver()
{
    try {
        m_database.Open(m_path, TSQLite3Database::OpenMode::ReadWriteExisting);
        // This connection writes nothing of its own, and leaves the log alone on closing: by
        // then the name belongs to the new file.
        m_database.SkipCheckpointOnClose();
        // Exclusive locking, asked for before the first read. In log mode SQLite then locks the
        // file itself exclusively, which every other connection in log mode refuses (each holds
        // a shared lock for as long as it is open), and keeps the log's index in its own memory,
        // so that a crashed server's shared memory is never read.
        m_database.Execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        // The first read: a journal left by a crash is rolled back into the file, a log left by
        // one is recovered, each as the server's next open would do.
        m_database.Execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        // The log's committed changes are written into the file and the log is emptied, so that
        // the file holds them on its own; with no log (rollback mode) this does nothing.
        const std::unique_ptr<TSQLite3Statement> checkpoint
            = m_database.Prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (checkpoint->StepRow() && checkpoint->ColumnText(0) != QLatin1String("0"))
            throw inUse(QStringLiteral("SQLite3 error: database is locked"));
        checkpoint->Reset();
        // Any reader or writer there is refuses the exclusive lock at once.
        m_database.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    } catch (const ESQLite3Error &error) {
        const int code = m_database.Handle() ? sqlite3_errcode(m_database.Handle()) : SQLITE_ERROR;
        m_database.Close();
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw inUse(error.message());
        // A file that is no database has no journal or log of its own to keep; anything else
        // (a damaged or unreadable file) is replaced as it is, unless that would orphan what a
        // crash left beside it.
        if (code != SQLITE_NOTADB && hasSideFiles(m_path))
            throw EReplaceError(
                QStringLiteral(
                    "Its journal or log, left by a program that did not finish, cannot be "
                    "resolved (%1)")
                    .arg(error.message()));
    } catch (const EReplaceError &) {
        m_database.Close();
        throw;
    }
}

void ExclusiveDatabase::leaveSourceFile(const QString &sourcePath, Access access) const
{
    for (const char *suffix : Platform::sqliteSideSuffixes) {
        const QString side = m_path + QLatin1String(suffix);
        if (!Platform::entryExists(side))
            continue;
        if (!Platform::sameFile(side, sourcePath + QLatin1String(suffix)))
            throw EReplaceError(
                QStringLiteral("It is the version 5 file \"%1\" under a second name, and \"%2\" "
                               "beside it may hold changes of that file, which the import never "
                               "writes. Open the version 5 file with the Tablewright 5 server once "
                               "and stop it, then import again.")
                    .arg(sourcePath, side));
        if (access == Access::TakeOver)
            Platform::deleteFile(side); // a second name of the version 5 file's own: it stays
    }
}

void ExclusiveDatabase::removeSideFiles() const
{
    // What is still there was judged stale by SQLite (a journal rolled back, a log written into
    // the file and emptied, shared memory that no connection in log mode can be using while the
    // file is locked exclusively) or belongs to no database.
    try {
        for (const char *suffix : Platform::sqliteSideSuffixes)
            Platform::clearEntry(m_path + QLatin1String(suffix));
    } catch (const EFileError &error) {
        throw EReplaceError(error.message());
    }
}
