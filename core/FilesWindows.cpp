// The Windows half of core/Files.h.
#ifdef _WIN32

#include "core/Files.h"

#include "core/FilesPlatform.h"

#include <algorithm>

#include <io.h>

#include <windows.h>

namespace Platform {

QString longPath(const QString &path)
{
    // These two prefixes already bypass ordinary path parsing, so a path that has one must not be
    // given another.
    const auto verbatim = [](const QString &text) {
        return text.startsWith(QStringLiteral("\\\\?\\"))
               || text.startsWith(QStringLiteral("\\\\.\\"));
    };
    // Most paths are absolute and short: as typed, without asking the system.
    const bool absolute
        = (path.size() > 2 && path.at(1) == u':' && (path.at(2) == u'\\' || path.at(2) == u'/'))
          || path.startsWith(QStringLiteral("\\\\"));
    if ((absolute && path.size() < MAX_PATH - 12) || verbatim(path))
        return path;
    const std::wstring typed = path.toStdWString();
    std::wstring full(typed.size() + MAX_PATH, L'\0');
    // On success this returns the length without the terminating null, but when the buffer is too
    // small it returns the size needed with it. That is why a result equal to or above the buffer
    // size means "not filled in".
    DWORD size = GetFullPathNameW(typed.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (size >= full.size()) { // a relative path, from a deep working folder
        full.assign(size, L'\0');
        size = GetFullPathNameW(typed.c_str(), DWORD(full.size()), full.data(), nullptr);
    }
    if (size == 0 || size >= full.size())
        return path; // the call then fails with the system's own error
    // A relative path is past the limit when its full path is.
    const QString fullPath = QString::fromWCharArray(full.data(), qsizetype(size));
    if (fullPath.size() < MAX_PATH - 12)
        return path;
    // The full path has backslashes throughout, so a prefix typed with forward slashes can first
    // be recognised here.
    if (verbatim(fullPath))
        return fullPath;
    // A network path takes UNC in place of its two leading backslashes: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    if (fullPath.startsWith(QStringLiteral("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + fullPath.mid(2);
    // Behind this prefix the system no longer resolves "..", "/" or a relative start, so it may
    // only go before the full path worked out above.
    return QStringLiteral("\\\\?\\") + fullPath;
}

std::wstring nativePath(const QString &path)
{
    return longPath(path).toStdWString();
}

// Has to be read straight after the failed call, since the next system call may overwrite the
// code.
int lastError()
{
    return int(GetLastError());
}

// The handle stays the caller's and is not closed. The two index halves form one number: high 1
// and low 2 give 0x100000002.
FileIdentity handleIdentity(void *handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(handle, &info);
    return {info.dwVolumeSerialNumber,
            (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
}

// False means the folder is known to be absent or to be something else. True can also mean that
// the system would not say.
bool folderExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // These errors say that nothing can be reached under the name. Others, such as access denied,
    // leave it open, and then the folder counts as existing.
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
    // CreateFile opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it the folder
    // comparisons would fail.
    const DWORD flags
        = FILE_FLAG_BACKUP_SEMANTICS | (reparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Zero access is enough to query attributes and identity, and does not collide with the
    // sharing mode of a program that has the file open.
    const HANDLE file = CreateFileW(nativePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

// A file index is unique only within its volume, so the serial number has to match too.
static bool sameIdentity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
           && a.nFileIndexLow == b.nFileIndexLow;
}

// Compares what the paths lead to, so different spellings and links to one folder match. Only the
// first needs the folder test: with equal identities the second is the same object. If either
// cannot be opened, the answer is false.
bool sameExistingFolder(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return fileIdentity(a, infoA, false) && fileIdentity(b, infoB, false)
           && (infoA.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && sameIdentity(infoA, infoB);
}

// Gives the bytes available to the calling user, which a quota can make less than the disk's free
// space. A failure is -1, so that 0 can still mean a full disk.
qint64 freeSpace(const QString &folder)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(nativePath(folder).c_str(), &available, nullptr, nullptr))
        return -1;
    return qint64(available.QuadPart);
}

// Two hard links to one file count as the same file, as does a link and its target. Two missing
// paths do not.
bool sameFile(const QString &a, const QString &b)
{
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    return fileIdentity(a, infoA, false) && fileIdentity(b, infoB, false)
           && (infoA.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
           && sameIdentity(infoA, infoB);
}

// Looks at the entry itself, so a file link whose target is gone still counts. Unlike in
// folderExists, any error means no.
bool fileExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool entryExists(const QString &path)
{
    return GetFileAttributesW(nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Follows links, so the stamp is the target's. A file that cannot be opened gives the default
// stamp. Size and time are joined from 32-bit halves: size high 1 and low 0 is 4294967296 bytes.
FileStamp fileStamp(const QString &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!fileIdentity(path, info, false))
        return {};
    return {true,
            {info.dwVolumeSerialNumber,
             (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)},
            (qint64(info.nFileSizeHigh) << 32) | qint64(info.nFileSizeLow),
            (qint64(info.ftLastWriteTime.dwHighDateTime) << 32)
                | qint64(info.ftLastWriteTime.dwLowDateTime)};
}

// An empty text means no objection, also for a missing target. Folders are passed over because the
// read-only attribute does not protect a folder on Windows.
QString replaceRefusal(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
                   && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? systemErrorText(ERROR_ACCESS_DENIED)
               : QString();
}

QString heldOpenRefusal(const QString &path)
{
    // Asks for the right to delete, sharing everything: refused only while a handle without
    // FILE_SHARE_DELETE is open, exactly what makes ReplaceFile and MoveFileEx fail.
    const HANDLE file = CreateFileW(nativePath(path).c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return QString();
    }
    // A missing file or denied access is no sign of an open handle, so only the sharing violation
    // is reported.
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? systemErrorText(int(error)) : QString();
}

// There are two ways to be locked: the open itself is refused, or it succeeds and a byte range is
// held. Other failures to open, such as a missing file, count as not locked.
bool lockedByAnotherProgram(const QString &path)
{
    const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    // A lock of its own on every byte SQLite locks (up to 1 GiB and 512 bytes in): granted at
    // once, and given back, unless another program holds one there.
    OVERLAPPED start{};
    // The range may reach past the end of the file, so the same length serves small databases.
    const DWORD length = 0x40000000 + 512;
    // An exclusive request also conflicts with shared locks, so a program that is only reading
    // under a lock is noticed. Failing immediately keeps the call from waiting for it.
    const bool free = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 length, 0, &start)
                      != 0;
    if (free)
        UnlockFileEx(file, 0, length, 0, &start);
    CloseHandle(file);
    return !free;
}

// Climbs to the nearest entry that exists and asks whether it is a folder. For C:\a\b\c with only
// C:\a present it tries c, b, then a; if a is a file, nothing can be created below it and the
// error text is returned.
QString folderCreationProblem(const QString &path)
{
    QString level = path;
    while (!entryExists(level)) {
        const qsizetype delimiter = lastDelimiter(level);
        // No part of a relative path exists yet, so it would start in the working folder and
        // nothing stands in the way.
        if (delimiter < 0)
            return QString();
        level = level.left(delimiter);
    }
    return folderExists(level) ? QString() : systemErrorText(ERROR_DIRECTORY);
}

// Judges the entry without following it: a link to a regular file is not one. ReplacementFile
// relies on this to know whether it replaces a real file.
bool isRegularFileEntry(const QString &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return fileIdentity(path, info, true)
           && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                  == 0;
}

// True for character devices such as the console and for pipes. Folders cannot be opened with
// these flags and so give false.
bool isStreamTarget(const QString &path)
{
    const HANDLE file = CreateFileW(nativePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

EntryType entryType(const QString &path, bool followLinks)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryType::Missing;
    // Tested before the folder attribute, because a link to a folder carries both.
    if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return EntryType::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryType::Folder;
    // Opened without access, which no sharing mode refuses (another run's lock file included),
    // only to ask what it is; what cannot be opened so is taken for the file it says it is.
    const HANDLE file = CreateFileW(nativePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return EntryType::RegularFile;
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked while the handle is open; the switch below needs the answer after it is closed.
    const bool isFile = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    switch (type) {
    case FILE_TYPE_CHAR:
        return EntryType::CharacterDevice;
    case FILE_TYPE_PIPE:
        return EntryType::Fifo;
    case FILE_TYPE_DISK:
        return isFile ? EntryType::RegularFile : EntryType::BlockDevice; // a disk or a volume
    default:
        return EntryType::Other;
    }
}

// An empty result sets a failed open apart from a real identity. Without followLinks a link gives
// its own identity, not its target's.
std::optional<FileIdentity> entryIdentity(const QString &path, bool followLinks)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!fileIdentity(path, info, !followLinks))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
}

QString folderWriteRefusal(const QString &)
{
    return QString(); // access lists decide, and only a creation tells
}

QString otherOwner(const QString &)
{
    return QString();
}

// Returns 0 or a system error code. A folder that is already there, perhaps just made by another
// program, is a success; a file of that name gives ERROR_DIRECTORY. Only the last level is
// created, so the parent must exist.
int makeFolder(const QString &path)
{
    if (CreateDirectoryW(nativePath(path).c_str(), nullptr)
        || GetLastError() == ERROR_ALREADY_EXISTS)
        return folderExists(path) ? 0 : ERROR_DIRECTORY;
    return int(GetLastError());
}

// A link to a folder does not count, only a folder proper.
bool isFolderEntry(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Failure is not reported. Callers use this for clearing up, where side files often do not exist.
void deleteFile(const QString &path)
{
    DeleteFileW(nativePath(path).c_str());
}

// Only builds the error; the caller throws it. The code is the one Windows gives when asked to
// delete a folder as a file.
EFileError folderInTheWay(const QString &path)
{
    return cannotCreate(path, ERROR_ACCESS_DENIED);
}

void refuseLinkToTarget(const QString &source, const QString &target)
{
    const DWORD attributes = GetFileAttributesW(nativePath(source).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return;
    BY_HANDLE_FILE_INFORMATION linked{}, entry{};
    // The source is followed and the target is not, so a target that is itself a link is compared
    // as that link.
    if (fileIdentity(source, linked, false) && fileIdentity(target, entry, true)
        && sameIdentity(linked, entry))
        throw linkToTarget(source, target);
}

QString systemErrorText(int error)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in the variable, hence
    // the cast and the LocalFree after copying. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)) : QString();
    LocalFree(buffer);
    return trimErrorText(text);
}

// With Sharing::Readers no other program can open the file for writing or deletion while this
// object lives, and opening fails if one already has it open for writing. The other mode tolerates
// both.
InputFile::InputFile(const QString &path, Sharing sharing)
    : m_path(path)
    , m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_READ,
                           sharing == Sharing::Readers
                               ? FILE_SHARE_READ
                               : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr,
                           OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr))
{
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotOpen(path, int(GetLastError()));
    LARGE_INTEGER size{};
    if (GetFileType(m_handle) != FILE_TYPE_DISK || !GetFileSizeEx(m_handle, &size)) {
        // A constructor that throws gets no destructor call, so the handle must be closed here.
        CloseHandle(m_handle);
        throw notRegular(path);
    }
    m_size = size.QuadPart;
}

InputFile::~InputFile()
{
    CloseHandle(m_handle);
}

// May return fewer bytes than asked for, and 0 at the end of the file. One call reads at most 1
// GiB, which keeps the size within a DWORD, so callers must repeat it for more.
qsizetype InputFile::read(char *data, qsizetype size)
{
    DWORD got = 0;
    if (!ReadFile(m_handle, data, DWORD(std::min<qsizetype>(size, 1 << 30)), &got, nullptr))
        throw readFailed(m_path, int(GetLastError()));
    return qsizetype(got);
}

// A new file takes its folder's inherited permissions either way.
OutputFile::OutputFile(const QString &path, const QString &shownPath, Access)
    : m_shownPath(shownPath)
    , m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_READ | GENERIC_WRITE,
                           0,
                           nullptr,
                           CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL,
                           nullptr))
{
    // CREATE_NEW fails if the name is taken, so an existing file is never overwritten. The message
    // names shownPath, which can differ from the file really created.
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotCreate(shownPath, int(GetLastError()));
    // Taken while no one else can open the file; ReplacementFile compares it before renaming, to
    // be sure the name still means this file.
    m_identity = handleIdentity(m_handle);
}

OutputFile::~OutputFile()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

// Writes all bytes to a handle; false with the last error set when the system takes no more.
static bool writeAll(HANDLE handle, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        DWORD written = 0;
        // Keeps the count within a DWORD: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD want = DWORD(std::min<qsizetype>(bytes.size(), 1 << 30));
        if (!WriteFile(handle, bytes.data(), want, &written, nullptr))
            return false;
        // A write that succeeds without progress would loop forever. Setting an error gives the
        // callers a code to report.
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes = bytes.sliced(written);
    }
    return true;
}

// Returns an empty text on success. The descriptor stays open and the caller's; writing to its
// handle directly skips the C runtime's newline translation.
QString writeToDescriptor(int fd, QByteArrayView bytes)
{
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1)
        return systemErrorText(ERROR_INVALID_HANDLE);
    return writeAll(reinterpret_cast<HANDLE>(handle), bytes) ? QString()
                                                             : systemErrorText(int(GetLastError()));
}

void OutputFile::write(QByteArrayView bytes)
{
    if (!writeAll(m_handle, bytes))
        throw writeFailed(m_shownPath, int(GetLastError()));
}

void OutputFile::close()
{
    const HANDLE handle = m_handle;
    // Cleared before anything can throw, so that the destructor does not close the handle a second
    // time.
    m_handle = INVALID_HANDLE_VALUE;
    // Saved at once because CloseHandle may change the last error. The handle is closed even after
    // a failed flush, and the flush error is the one reported.
    const DWORD flushed = FlushFileBuffers(handle) ? 0 : GetLastError();
    const DWORD closed = CloseHandle(handle) ? 0 : GetLastError();
    if (flushed || closed)
        throw writeFailed(m_shownPath, int(flushed ? flushed : closed));
}

// Opens only what already exists, a pipe or device for example, and creates nothing. Sharing is
// allowed because others may have it open too.
StreamOutput::StreamOutput(const QString &path)
    : m_path(path)
    , m_handle(CreateFileW(nativePath(path).c_str(),
                           GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr,
                           OPEN_EXISTING,
                           0,
                           nullptr))
{
    if (m_handle == INVALID_HANDLE_VALUE)
        throw cannotOpen(path, int(GetLastError()));
}

StreamOutput::~StreamOutput()
{
    CloseHandle(m_handle);
}

void StreamOutput::write(QByteArrayView bytes)
{
    if (!writeAll(m_handle, bytes))
        throw writeFailed(m_path, int(GetLastError()));
}

} // namespace Platform

#endif
