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

static EFileError cannotOpen(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(path, systemErrorText(error)));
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

static bool folderIdentity(const QString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE folder = CreateFileW(nativePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    return ok;
}

bool sameExistingFolder(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return folderIdentity(a, infoA) && folderIdentity(b, infoB)
           && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber
           && infoA.nFileIndexHigh == infoB.nFileIndexHigh
           && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

bool fileExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void deleteFile(const QString &path)
{
    DeleteFileW(nativePath(path).c_str());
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

QByteArray readWholeFile(const QString &path)
{
    const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw cannotOpen(path, int(GetLastError()));
    LARGE_INTEGER size{};
    QByteArray bytes;
    if (GetFileSizeEx(file, &size)) {
        bytes.resize(qsizetype(size.QuadPart));
        qsizetype done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            const DWORD want = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
            if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) {
                const int error = int(GetLastError());
                CloseHandle(file);
                throw readFailed(path, error);
            }
            if (got == 0)
                break;
            done += got;
        }
        bytes.truncate(done);
    }
    CloseHandle(file);
    return bytes;
}

OutputFile::OutputFile(const QString &path)
    : m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_READ | GENERIC_WRITE,
                           0,
                           nullptr,
                           CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr))
{
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotCreate(path, int(GetLastError()));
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
    if (!CloseHandle(handle))
        throw writeFailed();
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

void deleteFile(const QString &path)
{
    ::unlink(nativePath(path).constData());
}

QString systemErrorText(int error)
{
    return trimErrorText(QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw cannotOpen(path, errno);
    struct stat info
    {
    };
    QByteArray bytes;
    // Straight into a buffer of the file's size; anything that is not a plain file grows as read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(std::max<qsizetype>(2 * bytes.size(), 1 << 16));
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw readFailed(path, error);
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

OutputFile::OutputFile(const QString &path)
    : m_fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
{
    if (m_fd < 0)
        throw cannotCreate(path, errno);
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
    if (::close(fd) != 0)
        throw writeFailed();
}

#endif

} // namespace Platform
