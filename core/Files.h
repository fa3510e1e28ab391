#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Files and folders as the system has them: the path delimiter, folder and file tests, reading
// and writing files and the operating system's error texts.
namespace Platform {

#ifdef _WIN32
inline constexpr QChar pathDelimiter = u'\\';
#else
inline constexpr QChar pathDelimiter = u'/';
#endif

// The path as the system's calls take it whatever its length. Windows' calls take a path of fewer
// than MAX_PATH (260) characters, a folder's of fewer than 248 (a relative path counts with the
// working folder in front); past that, an absolute path in the
// "\\?\" form ("\\?\UNC\" for a share), which the system takes as it is: no relative parts,
// "/" or "." and ".." in it, so the form holds the system's own full path of the typed one.
// Shorter paths, and every path elsewhere, stay as typed.
QString longPath(const QString &path);

// SQLite's VFS for a database at a longPath that differs from the typed path: on Windows the one
// whose buffers take names past MAX_PATH; nullptr for SQLite's default.
#ifdef _WIN32
inline constexpr const char *longPathSQLiteVfs = "win32-longpath";
#else
inline constexpr const char *longPathSQLiteVfs = nullptr;
#endif

// folder + delimiter + name, without doubling a delimiter the folder already ends with.
QString joinPath(const QString &folder, const QString &name);

// The place of the last folder delimiter in the path, or -1. On Windows both "\" and "/" count.
qsizetype lastDelimiter(const QString &path);

// True when the path names an existing folder. A path whose attributes cannot be read counts as
// missing only when the reason is "not found"-like; any other reason (access denied) counts as
// existing, so that the run goes on and the real error shows where the folder is used.
bool folderExists(const QString &path);

// The bytes this program may still write on the disk that holds the folder; -1 when the system
// cannot tell.
qint64 freeSpace(const QString &folder);

// True when both paths name one and the same existing folder, however they are written (a link,
// a second mount, another spelling).
bool sameExistingFolder(const QString &a, const QString &b);

// True when both paths lead (links followed) to one and the same existing file, however they are
// written: a hard link, a symbolic link, another spelling.
bool sameFile(const QString &a, const QString &b);

// True when the path names something that exists and is not a folder, links followed.
bool fileExists(const QString &path);

// True when there is any entry at the path itself, links not followed: a file, a folder, a link
// (dangling or not), a FIFO, a device.
bool entryExists(const QString &path);

// True when the entry at the path itself is a folder (a link to a folder is a link).
bool isFolderEntry(const QString &path);

// True when the entry at the path itself is a regular file (a symbolic link is a link), however
// many names it has.
bool isRegularFileEntry(const QString &path);

// The file a version 6 name stands for: where a symbolic link at the name leads (every link on the
// way followed), so that the file there is replaced and the link kept. The name itself when it is
// no link, a link that leads to no file, or one into the folder that is never written (the
// version 5 folder): then the link alone is replaced and what it led to stays as it was.
QString fileBehindName(const QString &path, const QString &neverWrittenFolder);

// True when the path leads (links followed) to a FIFO, a character device or a terminal (a pipe
// or a console on Windows), or on POSIX systems to the very file of this program's standard output
// or error (/dev/stdout, /proc/self/fd/2, or a file they were sent to): something to write into,
// never to replace. Decided by what the file is, not by its path: a file under /dev/shm is a file,
// and a block device is no stream.
bool isStreamTarget(const QString &path);

// What an entry is.
enum class EntryType : quint8 {
    Missing,
    RegularFile,
    Folder,
    Link, // only when links are not followed; a dangling link followed is Missing
    Fifo,
    CharacterDevice, // terminals included
    BlockDevice,     // a disk or a partition, on Windows a volume or disk in the device namespace
    Socket,
    Other,
};
// The entry at the path, links followed or (followLinks false) the entry itself.
EntryType entryType(const QString &path, bool followLinks = true);
// In words, with an article: "a symbolic link", "a folder", "a block device", ...
QString entryTypeText(EntryType type);

// The system's reason why this program cannot add entries to the existing folder (read-only,
// immutable, not its own), or empty text when it can or the system cannot tell without trying.
QString folderWriteRefusal(const QString &folder);

// The numeric owner of the entry at the path itself when it is not this program's account (a file
// another account left), or empty text (this account's, or nothing there; always on Windows).
QString otherOwner(const QString &path);

// The variable that names the system's folder for temporary files (TMPDIR, TMP on Windows).
#ifdef _WIN32
inline constexpr const char *temporaryFolderVariable = "TMP";
#else
inline constexpr const char *temporaryFolderVariable = "TMPDIR";
#endif

// Creates the folder and every missing level above it, outermost first. True when the folder
// exists at the end; levels created before a failure stay. reason: the system's text otherwise.
bool createFolderPath(const QString &path, QString *reason = nullptr);

// Deletes a file if it is there; failures are not reported.
void deleteFile(const QString &path);

// Deletes whatever is at the path but a folder (a file, a link, a FIFO) and raises EFileError
// "Cannot create file "%s". %s" naming the path when something stays in the way.
void clearEntry(const QString &path);

// EFileError "Cannot create file "%s". %s" with the system's text for a folder that is in the way
// of a file.
EFileError folderInTheWay(const QString &path);

// The system's reason why the file at the path could not be replaced by renaming another over it
// (it or its folder immutable or append-only, another account's entry in a folder with the sticky
// bit on Linux; read-only on Windows), or empty text: the rename itself still decides, this only
// tells early.
QString replaceRefusal(const QString &path);

// True when another program holds a lock on any part of the file (SQLite's readers and writers
// do, and every connection in write-ahead log mode on its shared memory). Only looks: nothing is
// locked or changed. False when the file cannot be opened to look.
bool lockedByAnotherProgram(const QString &path);

// Why the folder could not be created with its missing parents, as far as can be told without
// creating anything: the system's text for the nearest existing level that is no folder or takes
// no new entry; empty when nothing stands in the way.
QString folderCreationProblem(const QString &path);

// Whether a file that some program holds open can be replaced by renaming another over it. Windows
// refuses that while the program holds it without sharing its deletion.
#ifdef _WIN32
inline constexpr bool openFilesCanBeReplaced = false;
#else
inline constexpr bool openFilesCanBeReplaced = true;
#endif

// The system's reason why the file at the path cannot be replaced while other programs hold it
// open (on Windows, one that opened it without sharing its deletion), or empty text. Only looks;
// a handle of this program's own counts too, so ask before opening the file.
QString heldOpenRefusal(const QString &path);

// Raises EFileError when source is a symbolic link to the very file at target: replacing target
// would leave the link dangling and the data gone.
void refuseLinkToTarget(const QString &source, const QString &target);

// Takes bytes piece by piece.
using ByteSink = std::function<void(QByteArrayView)>;

// A text file for people to read, as the system's editors expect one: on Windows a UTF-8 byte
// order mark first (without one, Notepad and others read the bytes in the ANSI code page) and
// CR LF line ends; elsewhere the UTF-8 text as it is. Takes the text's UTF-8 with LF line ends,
// piece by piece, and hands the file's bytes on to sink.
ByteSink textFileSink(ByteSink sink);

// Polled between blocks of long file work; true ends it with EStopped.
using StopCheck = std::function<bool()>;

// Copies a regular file to a new file (nothing may be at its name), readable by its owner only,
// and flushes it; at most length bytes when length is not negative (a file that grows while it is
// copied is never chased). Raises EFileError naming the file when either side fails, EStopped when
// stop says so; the new file is removed again in both cases.
void copyFile(const QString &from,
              const QString &to,
              const StopCheck &stop = {},
              qint64 length = -1);

// What identifies a file whatever its names: its device and file number.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity &) const = default;
};

// What tells whether a file changed: its identity, size and time of last change. exists is false
// (and the rest 0) when nothing is at the path.
struct FileStamp
{
    bool exists = false;
    FileIdentity identity;
    qint64 size = 0;
    qint64 modified = 0; // in the system's finest unit
    bool operator==(const FileStamp &) const = default;
};
FileStamp fileStamp(const QString &path); // links followed

// The identity of the entry at the path, links followed or (followLinks false) of the entry itself;
// nullopt when there is nothing to look at.
std::optional<FileIdentity> entryIdentity(const QString &path, bool followLinks = true);

// A file read from its start. Only regular files are opened (links followed): a FIFO, a device or
// a socket raises EFileError "Cannot open file "%s". Not a regular file." before anything is read,
// so a FIFO cannot hang the run and /dev/zero cannot fill the memory. Other programs may read the
// file meanwhile but not write it, where the system can enforce that; a database's files are
// shared with their server as SQLite shares them (writing and deleting included), so that reading
// them neither fails while the server has them open nor gets in its way.
class InputFile
{
public:
    enum class Sharing { Readers, LikeSQLite };

    // Raises "Cannot open file "%s". %s".
    explicit InputFile(const QString &path, Sharing sharing = Sharing::Readers);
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

// Raises like InputFile when the path names no regular file (links followed); for a database.
void requireRegularFile(const QString &path);

// A new file written from its start, readable and writable by its owner only; nothing may be at
// the path yet, not even a link. Raises EFileError "Cannot create file "%s". %s" when it cannot be
// created, and "Stream write error in file "%s". %s" when a write or the flush fails (both with
// shownPath); the file is closed in every case.
class OutputFile
{
public:
    // Who may use the new file: its owner only (until it takes an old file's permissions), or
    // whoever the system lets use any new file there (the umask, or the folder's default ACL).
    enum class Access { OwnerOnly, LikeAnyNewFile };
    OutputFile(const QString &path, const QString &shownPath, Access access = Access::OwnerOnly);
    ~OutputFile(); // closes what close() did not; never raises
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The file as created, to recognise it later by.
    FileIdentity identity() const { return m_identity; }
    void write(QByteArrayView bytes);
    void close(); // flushes to disk, then closes

private:
    QString m_shownPath;
    FileIdentity m_identity;
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd;
#endif
};

// An existing FIFO, character device or terminal, opened for writing into; never replaced. A FIFO
// without a reader raises EFileError at once instead of waiting for one.
class StreamOutput
{
public:
    explicit StreamOutput(const QString &path);
    ~StreamOutput();
    StreamOutput(const StreamOutput &) = delete;
    StreamOutput &operator=(const StreamOutput &) = delete;

    void write(QByteArrayView bytes);

private:
    QString m_path;
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd;
#endif
};

// Writes all bytes to an open C runtime file descriptor (such as QFileDevice::handle() of a file
// opened unbuffered): empty text, or the system's reason why it took no more ("No space left on
// device"), which a partly written block would otherwise hide.
QString writeToDescriptor(int fd, QByteArrayView bytes);

// The operating system's text for an error number, without trailing white space and full stops.
QString systemErrorText(int error);

// The number of the system's last error (errno, or GetLastError on Windows).
int lastError();

// Errors as the file operations raise them, error being a number of lastError().
EFileError cannotOpen(const QString &path, int error);
EFileError notRegular(const QString &path); // "Cannot open file "%s". Not a regular file."
EFileError cannotCreate(const QString &path, int error);
EFileError readFailed(const QString &path, int error);
EFileError writeFailed(const QString &path, int error);

} // namespace Platform
