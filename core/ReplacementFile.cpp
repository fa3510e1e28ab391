#include "core/ReplacementFile.h"

#include "core/FilesPlatform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace Platform {

QString ReplacementFile::temporaryPathFor(const QString &target)
{
    const qsizetype delimiter = lastDelimiter(target);
    return target.left(delimiter + 1) + u'.' + target.mid(delimiter + 1)
           + QStringLiteral(".tw6import");
}

QString privateCopyPathFor(const QString &target)
{
    return ReplacementFile::temporaryPathFor(target) + QStringLiteral("-source");
}

void removeLeftovers(const QString &folder, const QStringList &fileNames)
{
    for (const QString &fileName : fileNames) {
        const QString target = joinPath(folder, fileName);
        for (const QString &hidden :
             {ReplacementFile::temporaryPathFor(target), privateCopyPathFor(target)}) {
            for (const QString &path : {hidden, hidden + QLatin1String(sqliteSideSuffixes[0]),
                                        hidden + QLatin1String(sqliteSideSuffixes[1]),
                                        hidden + QLatin1String(sqliteSideSuffixes[2])}) {
                if (entryExists(path) && !isFolderEntry(path))
                    deleteFile(path);
            }
        }
    }
}

ReplacementFile::ReplacementFile(const QString &target, const QString &dryRunFolder)
    : m_target(target)
    , m_temporary(temporaryPathFor(target))
    , m_dryRun(!dryRunFolder.isEmpty())
    , m_replacesFile(isRegularFileEntry(target))
{
    if (const QString refusal = replaceRefusal(target); !refusal.isEmpty())
        throw EReplaceError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, refusal));
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString hidden = m_temporary + QLatin1String(suffix);
        if (!m_dryRun)
            clearEntry(hidden);
        else if (isFolderEntry(hidden)) // what clearing would meet
            throw folderInTheWay(hidden);
    }
    if (m_dryRun)
        m_temporary = joinPath(dryRunFolder, m_temporary.mid(lastDelimiter(m_temporary) + 1));
}

ReplacementFile::~ReplacementFile()
{
    m_file.reset(); // closed first: Windows deletes no open file
    if (!m_committed)
        removeTemporary();
}

void ReplacementFile::removeTemporary() const
{
    deleteFile(m_temporary);
    for (const char *suffix : sqliteSideSuffixes)
        deleteFile(m_temporary + QLatin1String(suffix));
}

OutputFile &ReplacementFile::create()
{
    m_file.emplace(m_temporary, m_dryRun ? m_temporary : m_target,
                   m_dryRun || m_replacesFile ? OutputFile::Access::OwnerOnly
                                              : OutputFile::Access::LikeAnyNewFile);
    m_identity = m_file->identity();
    return *m_file;
}

void ReplacementFile::createEmpty()
{
    create().close();
    m_file.reset();
}

void ReplacementFile::commit()
{
    m_file.reset();
    // A dry run renames nothing: what the rename would have met was looked at on construction.
    if (!m_dryRun)
        replaceTarget();
    else
        removeTemporary();
    m_committed = true;
}

static EReplaceError replaceError(const EFileError &error)
{
    return EReplaceError(error.message());
}

// The temporary at the name is not the file this run wrote: it is never renamed into place.
static EReplaceError notOurTemporary(const QString &target, const QString &temporary)
{
    return EReplaceError(
        QStringLiteral("Cannot create file \"%1\". Its new version \"%2\" was changed by another "
                       "program")
            .arg(target, temporary));
}

#ifdef _WIN32

void ReplacementFile::replaceTarget()
{
    const std::wstring temporary = nativePath(m_temporary);
    const std::wstring target = nativePath(m_target);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE || handleIdentity(file) != m_identity) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        throw notOurTemporary(m_target, m_temporary);
    }
    const DWORD flushed = FlushFileBuffers(file) ? 0 : GetLastError();
    CloseHandle(file);
    if (flushed)
        throw writeFailed(m_target, int(flushed));
    // ReplaceFile keeps the old file's security, attributes and streams; it needs a file to
    // replace, so anything else at the target (a link, nothing) is simply moved over.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool oldFile
        = attributes != INVALID_FILE_ATTRIBUTES
          && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    const bool replaced
        = oldFile ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                 nullptr, nullptr)
                        != 0
                  : MoveFileExW(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                        != 0;
    if (!replaced)
        throw replaceError(cannotCreate(m_target, int(GetLastError())));
    m_committed = true;
}

FolderLock::FolderLock(const QString &folder)
    : m_path(joinPath(folder, lockFileName()))
{
    // Opened by one program at a time, and gone when it closes, however the program ends.
    m_handle
        = CreateFileW(nativePath(m_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION)
        throw cannotCreate(m_path, int(GetLastError()));
}

FolderLock::~FolderLock()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

bool FolderLock::isHeld() const
{
    return m_handle != INVALID_HANDLE_VALUE;
}

#else

// The permissions a new file gets: 0666 less the process's umask, read without changing it.
static mode_t newFileMode()
{
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
                if (line.startsWith("Umask:"))
                    return mode_t(0666 & ~line.mid(6).trimmed().toUInt(nullptr, 8));
            }
        }
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

static void copyExtendedAttributes(const QByteArray &from, int to)
{
#ifdef __linux__
    // Access control lists travel as extended attributes; those the system refuses are left.
    QByteArray names(qsizetype(::llistxattr(from.constData(), nullptr, 0)), '\0');
    if (names.isEmpty() || ::llistxattr(from.constData(), names.data(), size_t(names.size())) < 0)
        return;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(qsizetype(std::max<ssize_t>(
                             ::lgetxattr(from.constData(), name.constData(), nullptr, 0), 0)),
                         '\0');
        const ssize_t size
            = ::lgetxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (size >= 0)
            ::fsetxattr(to, name.constData(), value.constData(), size_t(size), 0);
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

static QString accountName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

static QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// A replaced file keeps what the old one had, so that the server's account can still use it and
// nobody else can read it; a new one has what any new file gets from its creation on. Returns what
// could not be kept of the owner and group, for the operator to put right.
static QString takeOverMetadata(const QString &shownTarget,
                                const QByteArray &target,
                                int fd,
                                bool createdOwnerOnly)
{
    struct stat old
    {
    };
    if (::lstat(target.constData(), &old) != 0 || !S_ISREG(old.st_mode)) {
        // The old file went while the new one was made for it.
        if (createdOwnerOnly)
            ::fchmod(fd, newFileMode());
        return QString();
    }
    // Owner before permissions: a change of owner clears the set-user-ID bit.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
    copyExtendedAttributes(target, fd);
    struct stat now
    {
    };
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid))
        return QString();
    const QString had = accountName(old.st_uid) + u':' + groupName(old.st_gid);
    return QStringLiteral("\"%1\" now belongs to %2 and no longer to %3, as the old file did: "
                          "only an administrator can give it back (chown %3)")
        .arg(shownTarget, accountName(now.st_uid) + u':' + groupName(now.st_gid), had);
}

static void syncFolderOf(const QString &path)
{
    const qsizetype delimiter = lastDelimiter(path);
    const QString folder
        = delimiter < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(delimiter, 1));
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void ReplacementFile::replaceTarget()
{
    const QByteArray temporary = nativePath(m_temporary);
    const QByteArray target = nativePath(m_target);
    // Only ever the very file written here: never one that took its name meanwhile.
    const int fd = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0
        || FileIdentity{quint64(info.st_dev), quint64(info.st_ino)} != m_identity) {
        if (fd >= 0)
            ::close(fd);
        throw notOurTemporary(m_target, m_temporary);
    }
    const int flushed = ::fsync(fd) == 0 ? 0 : errno;
    if (!flushed)
        m_ownershipNote = takeOverMetadata(m_target, target, fd, m_replacesFile);
    ::close(fd);
    if (flushed)
        throw writeFailed(m_target, flushed);
    if (::rename(temporary.constData(), target.constData()) != 0)
        throw replaceError(cannotCreate(m_target, errno));
    m_committed = true;
    // The rename itself is only durable once the folder is on disk.
    syncFolderOf(m_target);
}

FolderLock::FolderLock(const QString &folder)
    : m_path(joinPath(folder, lockFileName()))
{
    const QByteArray path = nativePath(m_path);
    for (;;) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw cannotCreate(m_path, errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return; // another run holds it
            throw cannotCreate(m_path, error);
        }
        // The run before may have removed the file between our open and our lock; a lock on a
        // file that no longer has the name keeps nobody out, so then it is taken again.
        struct stat locked
        {
        }, named{};
        if (::fstat(fd, &locked) == 0 && ::lstat(path.constData(), &named) == 0
            && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

FolderLock::~FolderLock()
{
    if (m_fd < 0)
        return;
    ::unlink(nativePath(m_path).constData()); // still locked: nobody else has it yet
    ::close(m_fd);
}

bool FolderLock::isHeld() const
{
    return m_fd >= 0;
}

#endif

} // namespace Platform
