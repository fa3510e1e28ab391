#include "core/Files.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Platform {

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(pathDelimiter))
        return folder + name;
    return folder + pathDelimiter + name;
}

bool createFolderPath(const QString &path)
{
    QDir().mkpath(path);
    return folderExists(path);
}

static QString trimErrorText(QString text)
{
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

static EFileError cannotOpen(const QString &path, const QString &reason)
{
    return EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

static EFileError cannotOpen(const QString &path, int error)
{
    return cannotOpen(path, systemErrorText(error));
}

static EFileError notRegular(const QString &path)
{
    return cannotOpen(path, QStringLiteral("Not a regular file."));
}

static EFileError cannotCreate(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(error)));
}

static EFileError writeFailed()
{
    return EFileError(QStringLiteral("Stream write error"));
}

static EFileError readFailed(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemErrorText(error)));
}

static EFileError linkToTarget(const QString &source, const QString &target)
{
    return EFileError(QStringLiteral("Cannot import \"%1\": it is a link to \"%2\", which the "
                                     "import would replace. Copy the version 5 file there first.")
                          .arg(source, target));
}

void requireRegularFile(const QString &path)
{
    const InputFile file(path);
}

void copyFile(const QString &from, const QString &to)
{
    InputFile input(from);
    OutputFile output(to, to);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (const qsizetype got = input.read(buffer.data(), buffer.size()))
        output.write(QByteArrayView(buffer.constData(), got));
    output.close();
}

QString ReplacementFile::temporaryPathFor(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(pathDelimiter);
    return target.left(slash + 1) + u'.' + target.mid(slash + 1) + QStringLiteral(".tw6import");
}

ReplacementFile::ReplacementFile(const QString &target)
    : m_target(target)
    , m_temporary(temporaryPathFor(target))
{
    removeTemporary();
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed)
        removeTemporary();
}

void ReplacementFile::removeTemporary() const
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        deleteFile(m_temporary + QLatin1String(suffix));
}

#ifdef _WIN32

static std::wstring nativePath(const QString &path)
{
    return path.toStdWString();
}

bool folderExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return false;
    default:
        return true;
    }
}

// The identity of the file or folder at the path; reparsePoint: of a link itself, not its target.
static bool fileIdentity(const QString &path, BY_HANDLE_FILE_INFORMATION &info, bool reparsePoint)
{
    const DWORD flags
        = FILE_FLAG_BACKUP_SEMANTICS | (reparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE file = CreateFileW(nativePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

static bool sameIdentity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
           && a.nFileIndexLow == b.nFileIndexLow;
}

bool sameExistingFolder(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return fileIdentity(a, infoA, false) && fileIdentity(b, infoB, false)
           && (infoA.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && sameIdentity(infoA, infoB);
}

bool fileExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool entryExists(const QString &path)
{
    return GetFileAttributesW(nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolderEntry(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

void deleteFile(const QString &path)
{
    DeleteFileW(nativePath(path).c_str());
}

void raiseFolderInTheWay(const QString &path)
{
    throw cannotCreate(path, ERROR_ACCESS_DENIED);
}

void refuseLinkToTarget(const QString &source, const QString &target)
{
    const DWORD attributes = GetFileAttributesW(nativePath(source).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return;
    BY_HANDLE_FILE_INFORMATION linked{}, entry{};
    if (fileIdentity(source, linked, false) && fileIdentity(target, entry, true)
        && sameIdentity(linked, entry))
        throw linkToTarget(source, target);
}

QString systemErrorText(int error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)) : QString();
    LocalFree(buffer);
    return trimErrorText(text);
}

InputFile::InputFile(const QString &path)
    : m_path(path)
    , m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_READ,
                           FILE_SHARE_READ,
                           nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr))
{
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotOpen(path, int(GetLastError()));
    LARGE_INTEGER size{};
    if (GetFileType(m_handle) != FILE_TYPE_DISK || !GetFileSizeEx(m_handle, &size)) {
        CloseHandle(m_handle);
        throw notRegular(path);
    }
    m_size = size.QuadPart;
}

InputFile::~InputFile()
{
    CloseHandle(m_handle);
}

qsizetype InputFile::read(char *data, qsizetype size)
{
    DWORD got = 0;
    if (!ReadFile(m_handle, data, DWORD(std::min<qsizetype>(size, 1 << 30)), &got, nullptr))
        throw readFailed(m_path, int(GetLastError()));
    return qsizetype(got);
}

OutputFile::OutputFile(const QString &path, const QString &shownPath)
    : m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_READ | GENERIC_WRITE,
                           0,
                           nullptr,
                           CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr))
{
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotCreate(shownPath, int(GetLastError()));
}

OutputFile::~OutputFile()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

void OutputFile::write(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        DWORD written = 0;
        const DWORD want = DWORD(std::min<qsizetype>(bytes.size(), 1 << 30));
        if (!WriteFile(m_handle, bytes.data(), want, &written, nullptr) || written == 0)
            throw writeFailed();
        bytes = bytes.sliced(written);
    }
}

void OutputFile::close()
{
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    const bool flushed = FlushFileBuffers(handle) != 0;
    if (!CloseHandle(handle) || !flushed)
        throw writeFailed();
}

void ReplacementFile::commit()
{
    const HANDLE file = CreateFileW(nativePath(m_temporary).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!flushed)
        throw writeFailed();
    if (!MoveFileExW(nativePath(m_temporary).c_str(), nativePath(m_target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw cannotCreate(m_target, int(GetLastError()));
    m_committed = true;
}

#else

static QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

bool folderExists(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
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
    return ::stat(nativePath(a).constData(), &infoA) == 0
           && ::stat(nativePath(b).constData(), &infoB) == 0 && S_ISDIR(infoA.st_mode)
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

void raiseFolderInTheWay(const QString &path)
{
    throw cannotCreate(path, EISDIR);
}

void refuseLinkToTarget(const QString &source, const QString &target)
{
    struct stat link
    {
    }, linked{}, entry{};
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

InputFile::InputFile(const QString &path)
    : m_path(path)
    , m_fd(-1)
{
    // Not opened at all unless it is a regular file: opening a FIFO for reading blocks until a
    // writer comes. Checked again on the open file, in case the entry changed in between.
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw notRegular(path);
    m_fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0)
        throw cannotOpen(path, errno);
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
    for (;;) {
        const ssize_t got = ::read(m_fd, data, size_t(size));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            throw readFailed(m_path, errno);
    }
}

OutputFile::OutputFile(const QString &path, const QString &shownPath)
    : m_fd(::open(
        nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666))
{
    if (m_fd < 0)
        throw cannotCreate(shownPath, errno);
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void OutputFile::write(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw writeFailed();
        bytes = bytes.sliced(written);
    }
}

void OutputFile::close()
{
    const int fd = m_fd;
    m_fd = -1;
    const bool flushed = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !flushed)
        throw writeFailed();
}

static bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void ReplacementFile::commit()
{
    if (!syncPath(nativePath(m_temporary), O_RDONLY | O_NOFOLLOW))
        throw writeFailed();
    if (::rename(nativePath(m_temporary).constData(), nativePath(m_target).constData()) != 0)
        throw cannotCreate(m_target, errno);
    m_committed = true;
    // The rename itself is only durable once the folder is on disk.
    const qsizetype slash = m_target.lastIndexOf(pathDelimiter);
    syncPath(
        nativePath(slash < 0 ? QStringLiteral(".") : m_target.left(std::max<qsizetype>(slash, 1))),
        O_RDONLY | O_DIRECTORY);
}

#endif

} // namespace Platform
