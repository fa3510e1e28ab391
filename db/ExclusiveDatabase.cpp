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

} // namespace

ExclusiveDatabase::ExclusiveDatabase(const QString &path, Access access)
    : m_path(path)
{
    if (!Platform::isSoleRegularFile(path)) {
        if (access == Access::TakeOver)
            removeSideFiles();
        return;
    }
    // Asked before this program opens the file itself. A lock of SQLite's says more than the
    // system's words for an open file, and is looked for first.
    const QString heldOpen = Platform::heldOpenRefusal(path);
    if (access == Access::LookOnly) {
        if (Platform::lockedByAnotherProgram(path)
            || Platform::lockedByAnotherProgram(path + QStringLiteral("-shm")))
            throw inUse(QStringLiteral("SQLite3 error: database is locked"));
        if (!heldOpen.isEmpty())
            throw inUse(heldOpen);
        return;
    }
    takeOver();
    // Held open without a lock (an idle connection, another program): the new file could not take
    // its place at the end, so the kind is refused now rather than after the copy.
    if (!heldOpen.isEmpty()) {
        m_database.Close();
        throw inUse(heldOpen);
    }
    removeSideFiles();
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

void ExclusiveDatabase::takeOver()
{
    try {
        m_database.Open(m_path, TSQLite3Database::OpenMode::ReadWriteExisting);
        // Leaving write-ahead logging checkpoints the log into the file and removes it (and the
        // shared memory), which SQLite only does when no other connection has the file open; a
        // journal left by a crash is rolled back on the first read. The exclusive lock then waits
        // for no reader or writer: any there is refuses it at once.
        m_database.Execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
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
    }
}

void ExclusiveDatabase::removeSideFiles() const
{
    // What is still there was judged stale by SQLite (or belongs to no database), and no other
    // SQLite user can be at it now.
    try {
        for (const char *suffix : Platform::sqliteSideSuffixes)
            Platform::clearEntry(m_path + QLatin1String(suffix));
    } catch (const EFileError &error) {
        throw EReplaceError(error.message());
    }
}
