#pragma once

#include "db/SQLite3Wrap.h"

#include <QString>

// A version 6 database about to be replaced, taken out of use first, whatever number of names the
// file has. SQLite itself resolves what a writer that crashed left beside it (a journal rolled
// back, a write-ahead log written into the file), so that no journal or log of the old file is
// left to be applied to the new one; then its exclusive lock keeps every other reader and writer
// out until release(). Nothing else is written: the file keeps its journal mode and its bytes,
// unless a crashed writer's journal or log had to be resolved into it. Whatever is at the path and
// is no regular file (nothing, a FIFO, a link that leads nowhere) holds nothing to resolve: side
// files beside such a name belong to no database and are removed.
//
// Where the system cannot replace a file that another program holds open (Windows), such a holder
// refuses the replacement too, at once rather than after the copy.
//
// The version 5 file under a second name (a folder copied with hard links) is read, never
// written: nothing is resolved in it or locked, and side files beside the name go only where they
// too are the version 5 file's own under a second name.
//
// A dry run only looks, with the same look for another program's hold as the real run: nothing is
// resolved, removed or locked.
class ExclusiveDatabase
{
public:
    enum class Access { TakeOver, LookOnly };

    // Raises EReplaceError with the reason when another program is using the database, or when its
    // side files cannot be resolved; the file is then as it was.
    ExclusiveDatabase(const QString &path, const QString &sourcePath, Access access);
    ~ExclusiveDatabase(); // releases; never raises

    // The look for another program's hold alone, as the constructor takes it first: raises
    // EReplaceError with the reason. Nothing is opened, locked or changed.
    static void refuseIfHeld(const QString &path, const QString &sourcePath);
    ExclusiveDatabase(const ExclusiveDatabase &) = delete;
    ExclusiveDatabase &operator=(const ExclusiveDatabase &) = delete;

    void release();
    // Releases just before the new file takes the old one's place where the system replaces no
    // file held open (Windows), and removes the side files judged stale that the lock kept open.
    // Raises EReplaceError when one of them cannot be removed.
    void releaseForReplacement();

private:
    void takeOver();
    void removeSideFiles() const;
    void leaveSourceFile(const QString &sourcePath, Access access) const;

    QString m_path;
    TSQLite3Database m_database;
};
