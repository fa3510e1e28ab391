#pragma once

#include "core/Files.h"
#include "db/SQLite3Wrap.h"

#include <QString>

// The version 5 database as the import reads it: in place and read-only when that writes nothing;
// otherwise a private copy, with its journal or log, beside the version 6 target, where SQLite
// recovers the committed state as the version 5 server would. A copy counts only when neither file
// changed while it was made (a server still running would have written in between): it is made
// again, and after a few tries the source is refused with an error that names it. The copy goes
// with the object, and nothing of it stays after an error or a stop. Everything the import reads of
// it is read in one read transaction, from one state of the file.
//
// A file that holds no sound database (SQLite finds it damaged or no database, or it is empty)
// raises, wherever the reading meets it, an ESQLite3Error that names the version 5 file, says that
// nothing was written for it and how to go on: repair it, or leave the kind out (leaveOut says how:
// "untick ... (on the command line: ...)") and import the rest. SQLite's code stays.
class SourceDatabase
{
public:
    SourceDatabase(const QString &path,
                   const QString &copyPath,
                   const Platform::StopCheck &stop,
                   const QString &leaveOut);
    ~SourceDatabase();
    SourceDatabase(const SourceDatabase &) = delete;
    SourceDatabase &operator=(const SourceDatabase &) = delete;

    TSQLite3Database &database() { return m_database; }
    bool isPrivateCopy() const { return m_isCopy; }

private:
    void beginReading(const QString &path);
    void copySteadily(const QString &file, const Platform::StopCheck &stop);
    void removeCopy() const;

    QString m_copy;
    QString m_leaveOut;
    TSQLite3Database m_database;
    bool m_isCopy = false;
};
