// hold-database MODE FILE: another program using a database, as a running server does, until its
// standard input ends. It prints "ready" once it holds what MODE says:
//   read   a read transaction (SQLite's shared lock)
//   write  a write transaction that has changed the file
//   wal    an idle connection to the database in write-ahead log mode
//   open   the file merely open, without SQLite, not shared for deletion where the system can say
//   lock   a lock of its own on the file's first byte, without SQLite (POSIX)
#include "db/SQLite3Wrap.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <fcntl.h>
#endif

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold-database read|write|wal|open|lock FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    TSQLite3Database database;
    QFile file(path);
    try {
        if (mode == "open" || mode == "lock") {
            if (!file.open(QIODevice::ReadWrite))
                throw EImportError(file.errorString());
#ifndef Q_OS_WIN
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            if (mode == "lock" && ::fcntl(file.handle(), F_SETLK, &lock) != 0)
                throw EImportError(QStringLiteral("cannot lock"));
#endif
        } else {
            database.Open(path, TSQLite3Database::OpenMode::ReadWriteExisting);
            if (mode == "wal")
                database.Execute("PRAGMA journal_mode = WAL");
            else
                database.Execute(mode == "write" ? "BEGIN IMMEDIATE" : "BEGIN");
            if (mode == "write")
                database.Execute("CREATE TABLE Held (x)");
            else
                database.Execute("SELECT count(*) FROM sqlite_master");
        }
    } catch (const EImportError &error) {
        std::fprintf(stderr, "hold-database: %s\n", error.what());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
