#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

// Files and folders as the system has them: the path delimiter, folder and file tests, reading
// and writing files and the operating system's error texts.
namespace Platform {

#ifdef _WIN32
inline constexpr QChar pathDelimiter = u'\\';
#else
inline constexpr QChar pathDelimiter = u'/';
#endif

// folder + delimiter + name, without doubling a delimiter the folder already ends with.
QString joinPath(const QString &folder, const QString &name);

// True when the path names an existing folder. A path whose attributes cannot be read counts as
// missing only when the reason is "not found"-like; any other reason (access denied) counts as
// existing, so that the run goes on and the real error shows where the folder is used.
bool folderExists(const QString &path);

// True when both paths name one and the same existing folder, however they are written (a link,
// a second mount, another spelling).
bool sameExistingFolder(const QString &a, const QString &b);

// True when the path names something that exists and is not a folder, links followed.
bool fileExists(const QString &path);

// True when there is any entry at the path itself, links not followed: a file, a folder, a link
// (dangling or not), a FIFO, a device.
bool entryExists(const QString &path);

// True when the entry at the path itself is a folder (a link to a folder is a link).
bool isFolderEntry(const QString &path);

// Creates the folder and every missing level above it, outermost first. True when the folder
// exists at the end; levels created before a failure stay.
bool createFolderPath(const QString &path);

// Deletes a file if it is there; failures are not reported.
void deleteFile(const QString &path);

// Copies a regular file to a new file (which must not exist) and flushes it to disk. Raises
// EFileError when either cannot be opened or the copy fails.
void copyFile(const QString &from, const QString &to);

// Raises EFileError "Cannot create file "%s". %s" with the system's text for a folder that is in
// the way of a file.
[[noreturn]] void raiseFolderInTheWay(const QString &path);

// Raises EFileError when source is a symbolic link to the very file at target: replacing target
// would leave the link dangling and the data gone.
void refuseLinkToTarget(const QString &source, const QString &target);

// A file read from its start. Only regular files are opened (links followed): a FIFO, a device or
// a socket raises EFileError "Cannot open file "%s". Not a regular file." before anything is read,
// so a FIFO cannot hang the run and /dev/zero cannot fill the memory. Other programs may read the
// file meanwhile but not write it, where the system can enforce that.
class InputFile
{
public:
    explicit InputFile(const QString &path); // raises "Cannot open file "%s". %s"
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    qint64 size() const { return m_size; }
    // Reads up to size bytes; 0 at the end. Raises "Cannot read file "%s". %s".
    qsizetype read(char *data, qsizetype size);

private:
    QString m_path;
    qint64 m_size = 0;
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd;
#endif
};

// Raises like InputFile when the path names no regular file (links followed).
void requireRegularFile(const QString &path);

// A new file written from its start; the path must not name an entry yet. Raises EFileError
// "Cannot create file "%s". %s" (with shownPath) when it cannot be created, and "Stream write
// error" when a write or the flush fails; the file is closed in every case.
class OutputFile
{
public:
    OutputFile(const QString &path, const QString &shownPath);
    ~OutputFile(); // closes what close() did not; never raises
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(QByteArrayView bytes);
    void close(); // flushes to disk, then closes

private:
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd;
#endif
};

// A version 6 file that appears whole or not at all: it is built under a temporary name beside its
// target (same folder, so the same file system) and renamed over the target only when complete.
// Until then the target, whatever entry it is, stays exactly as it was; a link at the target is
// replaced, never written through. The temporary and its SQLite side files are removed on
// construction (a leftover of a killed run) and on destruction unless committed.
class ReplacementFile
{
public:
    explicit ReplacementFile(const QString &target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    const QString &target() const { return m_target; }
    const QString &temporaryPath() const { return m_temporary; }

    // Flushes the temporary to disk, renames it over the target and flushes the folder. Raises
    // EFileError "Cannot create file "%s". %s" (target) when the rename fails.
    void commit();

    // The temporary's name for a target: hidden, beside it, recognisably ours.
    static QString temporaryPathFor(const QString &target);

private:
    void removeTemporary() const;

    QString m_target;
    QString m_temporary;
    bool m_committed = false;
};

// The operating system's text for an error number, without trailing white space and full stops.
QString systemErrorText(int error);

} // namespace Platform
