// The POSIX half of core/Files.h.
#ifndef _WIN32

#include "core/Files.h"

#include "core/FilesPlatform.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {

// The result is a temporary wherever constData() is called on it in place: the pointer holds until
// the end of that full expression, so it may go straight into a system call but must not be kept.
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Any later library or system call may overwrite errno, so ask right after the call that failed.
int lastError()
{
    return errno;
}

bool folderExists(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // Only these reasons prove that no folder can be reached there. With EACCES, for one, the
    // folder may well exist, so it counts as existing.
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return false;
    default:
        return true;
    }
}

bool sameExistingFolder(const QString &a, const QString &b)
{
    struct stat infoA
    {
    }, infoB{};
    // Device and inode number together identify a file, so testing the type of the first is
    // enough: when the numbers match, the second is the same folder. If either path cannot be
    // read, the answer is false.
    return ::stat(nativePath(a).constData(), &infoA) == 0
           && ::stat(nativePath(b).constData(), &infoB) == 0 && S_ISDIR(infoA.st_mode)
           && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

qint64 freeSpace(const QString &folder)
{
    struct statvfs info
    {
    };
    if (::statvfs(nativePath(folder).constData(), &info) != 0)
        return -1;
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize, not
    // f_bsize: 1000 blocks of 4096 bytes give 4096000.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat infoA
    {
    }, infoB{};
    return ::stat(nativePath(a).constData(), &infoA) == 0
           && ::stat(nativePath(b).constData(), &infoB) == 0 && !S_ISDIR(infoA.st_mode)
           && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool fileExists(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(nativePath(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool entryExists(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

FileStamp fileStamp(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) != 0)
        return {};
    // Seconds and nanoseconds become one number, so two changes within the same second still
    // differ where the file system records them: 2 s and 5 ns give 2000000005.
    return {true,
            {quint64(info.st_dev), quint64(info.st_ino)},
            qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The file's immutable and append-only flags; 0 when the system keeps none or cannot tell.
static int fileFlags(const QString &path, int openFlags)
{
    // The caller's openFlags make the open itself fail on the wrong kind of entry: O_DIRECTORY on
    // anything but a folder, O_NOFOLLOW on a link. O_NONBLOCK keeps a FIFO from holding up the
    // open.
    const int fd = ::open(nativePath(path).constData(),
                          openFlags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known ? flags & (FS_IMMUTABLE_FL | FS_APPEND_FL) : 0;
}

QString replaceRefusal(const QString &path)
{
    // A folder that is immutable or append-only takes no rename into it, whatever is there.
    const qsizetype delimiter = lastDelimiter(path);
    // Keeps at least one character, so that the root stays a folder: "/a" has its delimiter at 0
    // and gives "/", "dir/a" gives "dir", and a bare "a" gives ".".
    const QString folder
        = delimiter < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(delimiter, 1));
    if (fileFlags(folder, O_DIRECTORY))
        return systemErrorText(EPERM);
    struct stat info
    {
    }, folderInfo{};
    // With nothing at the name there is no entry to protect, and the folder's own flags were
    // checked above. lstat, because a rename replaces a link itself and not what it leads to.
    if (::lstat(nativePath(path).constData(), &info) != 0)
        return QString();
    // In a folder with the sticky bit, only the owner of an entry or of the folder may replace it.
    const uid_t user = ::geteuid();
    if (::stat(nativePath(folder).constData(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX)
        && user != 0 && info.st_uid != user && folderInfo.st_uid != user)
        return systemErrorText(EPERM);
    // Only regular files are opened to read their flags; for a link, a FIFO or a device the rename
    // alone decides.
    if (!S_ISREG(info.st_mode))
        return QString();
    return fileFlags(path, O_NOFOLLOW) ? systemErrorText(EPERM) : QString();
}

QString heldOpenRefusal(const QString &)
{
    return QString(); // a rename replaces an open file; its holders keep the old one
}

bool lockedByAnotherProgram(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asks which lock would stand in the way of a write lock on the whole file.
    struct flock lock
    {
    };
    // The zeroed l_start and l_len mean from the first byte to the end of the file, however far it
    // grows. A write lock is asked about because it conflicts with read locks as well as write
    // locks.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_GETLK overwrites the structure with a conflicting lock, or sets l_type to F_UNLCK when
    // there is none. Locks held by this process itself do not count as conflicts.
    const bool locked = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

QString folderCreationProblem(const QString &path)
{
    QString level = path;
    // Climbs one level at a time to the nearest entry that exists: for "a/b/c" with only "a"
    // there, it tries "a/b/c", "a/b" and "a". It ends at "/" or "." at the latest. A dangling link
    // stops the climb too, and the folder test below then reports it.
    while (!entryExists(level)) {
        const qsizetype delimiter = lastDelimiter(level);
        level = delimiter < 0 ? QStringLiteral(".") : level.left(std::max<qsizetype>(delimiter, 1));
    }
    if (!folderExists(level))
        return systemErrorText(ENOTDIR);
    // A new entry needs both write and search permission on its folder. When the path itself is
    // already a folder, nothing has to be created, so its permissions are not asked about.
    if (level != path && ::access(nativePath(level).constData(), W_OK | X_OK) != 0)
        return systemErrorText(errno);
    return QString();
}

bool isRegularFileEntry(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(nativePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// True when the file is the one behind this program's standard output or error.
static bool isStandardStream(const struct stat &file)
{
    // A stream that is closed makes fstat fail and simply matches nothing.
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream
        {
        };
        if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev
            && stream.st_ino == file.st_ino)
            return true;
    }
    return false;
}

bool isStreamTarget(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) != 0)
        return false;
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
        return true;
    // What is left is mostly a regular file, which counts only while output is sent to it: with
    // standard output redirected to out.txt, the path out.txt gives true. Block devices and
    // folders stay out even if a standard stream leads there.
    return !S_ISBLK(info.st_mode) && !S_ISDIR(info.st_mode) && isStandardStream(info);
}

EntryType entryType(const QString &path, bool followLinks)
{
    struct stat info
    {
    };
    const QByteArray name = nativePath(path);
    // Any failure counts as Missing, a denied access included. Link can only come from the lstat
    // branch, since stat reports what the link leads to.
    if ((followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return EntryType::Missing;
    if (S_ISREG(info.st_mode))
        return EntryType::RegularFile;
    if (S_ISDIR(info.st_mode))
        return EntryType::Folder;
    if (S_ISLNK(info.st_mode))
        return EntryType::Link;
    if (S_ISFIFO(info.st_mode))
        return EntryType::Fifo;
    if (S_ISCHR(info.st_mode))
        return EntryType::CharacterDevice;
    if (S_ISBLK(info.st_mode))
        return EntryType::BlockDevice;
    if (S_ISSOCK(info.st_mode))
        return EntryType::Socket;
    return EntryType::Other;
}

std::optional<FileIdentity> entryIdentity(const QString &path, bool followLinks)
{
    struct stat info
    {
    };
    const QByteArray name = nativePath(path);
    if ((followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

// Adding an entry takes write and search permission together. AT_EACCESS has them checked for the
// effective user, whom a real creation would use, and a folder that does not exist gives empty
// text.
QString folderWriteRefusal(const QString &folder)
{
    // Asks the system the question a creation would: root passes mode bits, but not a read-only
    // mount or an immutable folder.
    if (::faccessat(AT_FDCWD, nativePath(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0
        || errno == ENOENT)
        return QString();
    return systemErrorText(errno);
}

QString otherOwner(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(nativePath(path).constData(), &info) != 0 || info.st_uid == ::geteuid())
        return QString();
    return QString::number(info.st_uid);
}

int makeFolder(const QString &path)
{
    // EEXIST is no failure yet: another program may have created the folder meanwhile, or a link
    // to one may be there. The folder test decides, and a plain file at the name gives ENOTDIR.
    if (::mkdir(nativePath(path).constData(), 0777) == 0 || errno == EEXIST)
        return folderExists(path) ? 0 : ENOTDIR;
    return errno;
}

bool isFolderEntry(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(nativePath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void deleteFile(const QString &path)
{
    ::unlink(nativePath(path).constData());
}

EFileError folderInTheWay(const QString &path)
{
    return cannotCreate(path, EISDIR);
}

void refuseLinkToTarget(const QString &source, const QString &target)
{
    struct stat link
    {
    }, linked{}, entry{};
    // The source is looked at twice, as the link and as what it leads to, while the target is
    // taken as the entry itself, since that is what a replacement removes. A source that is a hard
    // link passes, because its data outlives the other name.
    if (::lstat(nativePath(source).constData(), &link) == 0 && S_ISLNK(link.st_mode)
        && ::stat(nativePath(source).constData(), &linked) == 0
        && ::lstat(nativePath(target).constData(), &entry) == 0 && linked.st_dev == entry.st_dev
        && linked.st_ino == entry.st_ino)
        throw linkToTarget(source, target);
}

QString systemErrorText(int error)
{
    return trimErrorText(QString::fromLocal8Bit(std::strerror(error)));
}

// The sharing mode goes unused here: opening a file on POSIX systems does not shut other programs
// out.
InputFile::InputFile(const QString &path, Sharing)
    : m_path(path)
    , m_fd(-1)
{
    // Not opened at all unless it is a regular file: opening a FIFO for reading blocks until a
    // writer comes. Checked again on the open file, in case the entry changed in between.
    struct stat info
    {
    };
    // A failing stat is left to the open below, which then supplies the system's reason.
    if (::stat(nativePath(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw notRegular(path);
    m_fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0)
        throw cannotOpen(path, errno);
    // The descriptor is closed by hand because the destructor does not run for an object whose
    // constructor throws.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        throw notRegular(path);
    }
    m_size = info.st_size;
}

InputFile::~InputFile()
{
    ::close(m_fd);
}

qsizetype InputFile::read(char *data, qsizetype size)
{
    // Repeats only when a signal interrupted the read before any byte came. A count below size is
    // handed on as it is, so callers must loop until 0.
    for (;;) {
        const ssize_t got = ::read(m_fd, data, size_t(size));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            throw readFailed(m_path, errno);
    }
}

// O_EXCL makes the creation fail when any entry has the name, even a dangling link, so nothing
// existing is opened or truncated. The umask still takes bits away: 0666 under 022 becomes 0644.
OutputFile::OutputFile(const QString &path, const QString &shownPath, Access access)
    : m_shownPath(shownPath)
    , m_fd(::open(nativePath(path).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  access == Access::OwnerOnly ? 0600 : 0666))
{
    struct stat info
    {
    };
    if (m_fd < 0)
        throw cannotCreate(shownPath, errno);
    ::fstat(m_fd, &info);
    // Taken from the open descriptor and not from the path, so it describes the created file even
    // if the name changes hands.
    m_identity = {quint64(info.st_dev), quint64(info.st_ino)};
}

OutputFile::~OutputFile()
{
    // After close() the descriptor is -1 and nothing is left to do. Otherwise the file is closed
    // without a flush, as when an exception cuts the writing short.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Writes all bytes to a descriptor; false with errno set when the system takes no more.
static bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so one is supplied; callers turn errno into their
        // message.
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        // The system may take only part of a block: if 4 of 10 bytes went out, the next round
        // offers the other 6.
        bytes = bytes.sliced(written);
    }
    return true;
}

QString writeToDescriptor(int fd, QByteArrayView bytes)
{
    return writeAll(fd, bytes) ? QString() : systemErrorText(errno);
}

void OutputFile::write(QByteArrayView bytes)
{
    if (!writeAll(m_fd, bytes))
        throw writeFailed(m_shownPath, errno);
}

void OutputFile::close()
{
    const int fd = m_fd;
    // Given up before anything can raise, so that the destructor does not close the same number
    // again, which another file may have by then.
    m_fd = -1;
    const int flushed = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    // The descriptor is closed even when the flush failed; the flush's error comes first, being
    // the earlier one.
    if (flushed || closed)
        throw writeFailed(m_shownPath, flushed ? flushed : closed);
}

StreamOutput::StreamOutput(const QString &path)
    : m_path(path)
    , m_fd(::open(nativePath(path).constData(),
                  O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
{
    // Without a reader, a FIFO would hold the program for ever; opened without waiting, it says
    // so (ENXIO), and the writes then wait as usual. Appending: /dev/stdout may be a file that
    // holds the summary already.
    if (m_fd < 0 && errno == ENXIO)
        throw EFileError(
            QStringLiteral("Cannot open file \"%1\". No program is reading it").arg(path));
    // O_NONBLOCK served only the opening and is cleared below. If it stayed, a full pipe would
    // answer EAGAIN, which writeAll treats as a failure instead of waiting for the reader.
    if (m_fd < 0)
        throw cannotOpen(path, errno);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

StreamOutput::~StreamOutput()
{
    ::close(m_fd);
}

void StreamOutput::write(QByteArrayView bytes)
{
    if (!writeAll(m_fd, bytes))
        throw writeFailed(m_path, errno);
}

} // namespace Platform

#endif
