/*
 * Wraps file, folder, settings and text-decoding calls for the program, with a Windows half and a
 * POSIX half chosen at compile time by _WIN32. Path joining, the stored data folder and the error
 * builders are shared, and call folderExists and systemErrorText from whichever half is built.
 * Failures to open, create, read or write a file are thrown as EFileError, while the existence
 * tests answer with a bool. An OutputFile is opened by its constructor, filled by write() and
 * finished by close(), which reports a failed close; the destructor closes silently.
 */
#include "app/Platform.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <array>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Platform {

EFileError::EFileError(const QString &message)
    : std::runtime_error(message.toStdString())
{}

// Adds the delimiter only when folder does not already end with it. An empty folder gives the
// delimiter followed by name, not the bare name.
QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(pathDelimiter))
        return folder + name;
    return folder + pathDelimiter + name;
}

bool createFolderPath(const QString &path)
{
    // The result of mkpath is dropped because folderExists decides the answer, so a folder that
    // was already there counts as success.
    QDir().mkpath(path);
    return folderExists(path);
}

QString readDataFolder(const QString &application, const QString &defaultValue)
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                          QStringLiteral("Quillmoor"), application);
    const QString key = QStringLiteral("DataFolder");
    // Only a missing key gives defaultValue; a key that is present but holds no data gives an
    // empty string further down.
    if (!store.contains(key))
        return defaultValue;
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Stored text ends at its first NUL: for "ab", NUL, "cd" the index is 2 and "ab" is
        // returned. With no NUL the index is -1 and the whole text is kept.
        return text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
    }
    const bool noData
        = !value.isValid() || value.isNull()
          || (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
    if (noData)
        return QString();
    // This is a plain runtime_error, so a handler that catches just EFileError does not see it.
    throw std::runtime_error("Invalid data type for '" + key.toStdString() + "'");
}

// Strips trailing spaces, line breaks and full stops in any mix, so "Access is denied." followed
// by CR LF becomes "Access is denied".
static QString trimErrorText(QString text)
{
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

// The caller passes the error code in, so it is read before the calls made here can overwrite it.
// The exception is returned, and the caller throws it.
static EFileError cannotOpen(const QString &path, int error)
{
    // Both values go into a single arg() call: a path that itself contains "%2" is then not taken
    // for the second placeholder.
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

// Returns a temporary, so callers must use its c_str() within the same expression and not keep the
// pointer.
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
    // Any other error, such as access denied, means something may be there that cannot be
    // examined, and it counts as existing. True is therefore no promise that the folder can be
    // opened.
    default:
        return true;
    }
}

// Fills info only when it returns true.
static bool folderIdentity(const QString &path, BY_HANDLE_FILE_INFORMATION &info)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Access 0 is enough to
    // query its identity, and full sharing keeps the open from failing over other users' handles.
    const HANDLE folder = CreateFileW(nativePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    return ok;
}

// Compares volume serial number and file index rather than text, so two spellings of one folder
// match. False also comes back when either path cannot be opened.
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
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the cast of
    // &buffer and the LocalFree below. IGNORE_INSERTS leaves placeholders in the message alone,
    // since no arguments are supplied for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)) : QString();
    LocalFree(buffer);
    return trimErrorText(text);
}

QString GetSpecialFolderPath(int csidl)
{
    QString result;
    PIDLIST_ABSOLUTE items = nullptr;
    // The item list is allocated by the shell and must be released with CoTaskMemFree once it has
    // been obtained, whether or not it converts to a path.
    if (SHGetSpecialFolderLocation(nullptr, csidl, &items) != S_OK)
        return result;
    wchar_t path[MAX_PATH + 1] = {};
    if (SHGetPathFromIDListW(items, path))
        result = QString::fromWCharArray(path);
    CoTaskMemFree(items);
    return result;
}

void createVendorKey()
{
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise; the handle is closed at once because
    // only the key's existence matters.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillmoor", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr)
        == ERROR_SUCCESS)
        RegCloseKey(key);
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
            // ReadFile counts in a DWORD, so a request is capped at 1 << 30 bytes: a file of 2.5
            // GiB takes at least three reads.
            const DWORD want = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
            if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) {
                // Saved first, because CloseHandle may change the last error.
                const int error = int(GetLastError());
                CloseHandle(file);
                throw readFailed(path, error);
            }
            // The file ended before the size measured above; truncate then drops the unread tail
            // of the buffer.
            if (got == 0)
                break;
            done += got;
        }
        bytes.truncate(done);
    }
    CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS discards the content of an existing file as soon as it is opened, and share mode 0
// keeps others from opening it until the handle is closed.
OutputFile::OutputFile(const QString &path)
    : m_handle(CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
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
        // Zero bytes written counts as failure, since the loop would otherwise never advance.
        if (!WriteFile(m_handle, bytes.data(), want, &written, nullptr) || written == 0)
            throw writeFailed();
        bytes = bytes.sliced(written);
    }
}

void OutputFile::close()
{
    // The member is cleared before closing, so the destructor does not close the handle again when
    // this throws.
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle))
        throw writeFailed();
}

QString decodeAnsi(QByteArrayView bytes)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here.
    if (bytes.isEmpty())
        return {};
    // The first call only measures: in a multibyte code page the number of characters can be
    // smaller than the number of bytes.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return QString::fromStdWString(text);
}

// Null means there is no fixed table, as the active code page is the system's choice; callers must
// check before indexing.
const char16_t *singleByteAnsiTable()
{
    return nullptr;
}

#else

static QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Only these two folder numbers have a counterpart here; others give an empty string, as a failed
// lookup does on Windows.
QString GetSpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_APPDATA:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case CSIDL_PERSONAL:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    default:
        return QString();
    }
}

void createVendorKey()
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QStringLiteral("/Quillmoor"));
}

bool folderExists(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(nativePath(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // As in the Windows half, only errors that rule the folder out give false; a refusal such as
    // EACCES gives true.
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

// stat follows symbolic links, so a link and its target match. Testing infoA alone for a directory
// is enough, since equal device and inode numbers mean the same object.
bool sameExistingFolder(const QString &a, const QString &b)
{
    struct stat infoA
    {
    }, infoB{};
    return ::stat(nativePath(a).constData(), &infoA) == 0
           && ::stat(nativePath(b).constData(), &infoB) == 0 && S_ISDIR(infoA.st_mode)
           && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Whatever exists and is not a directory counts, devices and FIFOs included; a link whose target
// is gone does not.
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
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw cannotOpen(path, errno);
    struct stat info{};
    QByteArray bytes;
    // Straight into a buffer of the file's size; anything that is not a plain file grows as read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    for (;;) {
        // A full buffer must grow before the next read, because a read of 0 bytes returns 0 and
        // would pass for the end. A 100-byte file fills its buffer, which grows to 65536; the next
        // read returns 0 and truncate cuts the result back to 100.
        if (done == bytes.size())
            bytes.resize(std::max<qsizetype>(2 * bytes.size(), 1 << 16));
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        // A signal interrupted the read before any data came, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may overwrite errno.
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
        // write may take fewer bytes than offered; the loop goes on with the rest.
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
    // Cleared first so that the destructor does not close the descriptor again, even when this
    // throws.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw writeFailed();
}

// windows-1252; the five bytes it leaves unassigned map to the C1 controls of the same value, as
// Windows' own conversion does.
static constexpr char16_t windows1252High[32]
    = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
       0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Built at compile time. Bytes 0x80 to 0x9F come from the table above, so 0x80 takes entry 0 and
// gives 0x20AC; other bytes are their own code point, so 0xE9 gives 0x00E9.
static constexpr auto windows1252 = [] {
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = (byte >= 0x80 && byte < 0xA0) ? windows1252High[byte - 0x80] : char16_t(byte);
    return table;
}();

// Points to 256 entries that live as long as the program; index it with an unsigned byte.
const char16_t *singleByteAnsiTable()
{
    return windows1252.data();
}

QString decodeAnsi(QByteArrayView bytes)
{
    // Each byte becomes exactly one UTF-16 unit, so the size is known beforehand and the loop
    // overwrites every uninitialized character.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *out++ = windows1252[uchar(byte)];
    return text;
}

#endif

} // namespace Platform
