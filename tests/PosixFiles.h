#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// File entries and limits that only POSIX systems have. On Windows the tests that build them skip,
// by POSIX_ONLY("what is missing") before they need them.
#ifdef Q_OS_WIN

#include <qt_windows.h>

#define POSIX_ONLY(what) QSKIP("needs " what ", which Windows does not have")

// Stand-ins that keep the tests compiling; every other use follows a POSIX_ONLY skip.
namespace TestFiles {
inline bool makeSocket(const QString &)
{
    return false;
}
inline bool makeFifo(const QString &)
{
    return false;
}
// Windows has hard links of its own.
inline bool makeHardLink(const QString &target, const QString &path)
{
    return CreateHardLinkW(reinterpret_cast<const wchar_t *>(path.utf16()),
                           reinterpret_cast<const wchar_t *>(target.utf16()), nullptr)
           != 0;
}
struct FileSizeLimit
{
    explicit FileSizeLimit(qint64) {}
};
} // namespace TestFiles

#else

#define POSIX_ONLY(what) (void)0

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace TestFiles {

// Puts a Unix socket at the path: it exists and is no folder, but nobody, root included, can open
// it as a file. False when the path is too long for a socket address.
inline bool makeSocket(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Puts a FIFO at the path: reading it would wait for a writer that never comes.
inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// While it lives, files this process writes cannot grow beyond the limit: a write past it fails
// with EFBIG, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// A second name for a file (a hard link).
inline bool makeHardLink(const QString &target, const QString &path)
{
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace TestFiles

#endif
