#pragma once

#include "db/SQLite3Wrap.h"

#include <QString>

// A version 6 database about to be replaced, taken out of use first. SQLite itself resolves what a
// writer that crashed left beside it (a journal rolled back, a write-ahead log written into the
// file), so that no journal or log of the old file is left to be applied to the new one; then its
// exclusive lock keeps every other reader and writer out until release(). Whatever is at the path
// and is no sole database file of its own (nothing, a link, a FIFO, a file that is no database)
// holds nothing to resolve: the side files beside its name are merely removed.
//
// Where the system cannot replace a file that another program holds open (Windows), such a holder
// refuses the replacement too, at once rather than after the copy.
//
// A dry run only looks: a lock that another program holds on the file or its shared memory, or a
// holder as above, is what would refuse the real run; nothing is resolved, removed or locked.
class ExclusiveDatabase
{
public:
    enum class Access { TakeOver, LookOnly };

    // Raises EReplaceError with the reason when another program is using the database, or when its
    // side files cannot be resolved; the file is then as it was.
    explicit ExclusiveDatabase(const QString &path, Access access = Access::TakeOver);
    ~ExclusiveDatabase(); // releases; never raises
    ExclusiveDatabase(const ExclusiveDatabase &) = delete;
    ExclusiveDatabase &operator=(const ExclusiveDatabase &) = delete;

    void release();

private:
    void takeOver();
    void removeSideFiles() const;

    QString m_path;
    TSQLite3Database m_database;
};
