#include "core/Shell.h"

#include "core/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <csignal>
#include <string>

#include <QStringDecoder>
#include <QSysInfo>

#ifdef _WIN32
#include <algorithm>
#include <cerrno>
#include <iterator>

#include <io.h>
#include <shlobj.h>
#include <windows.h>
#else
#include <QStringEncoder>

#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace Platform {

static std::atomic<int> caughtStopSignal{0};

int stopSignal()
{
    return caughtStopSignal.load(std::memory_order_relaxed);
}

#ifndef _WIN32
static QString listAsWritten(const QSettings &store, const QString &key);
#endif

#ifdef _WIN32

QString readDataFolder(const QString &application, const QString &defaultValue)
{
    // Opened, never created: QSettings would create the key, as it opens it for writing too.
    const std::wstring path = L"Software\\Quillmoor\\" + application.toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return defaultValue;
    const wchar_t *name = L"DataFolder";
    std::wstring data;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ERROR_SUCCESS;
    do { // again with the size the value has now, should it have grown meanwhile
        data.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = DWORD(data.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                                  &size);
    } while (status == ERROR_MORE_DATA);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return defaultValue;
    if (size == 0)
        return QString();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw EImportError(QStringLiteral("Invalid data type for 'DataFolder'"));
    data.resize(size / sizeof(wchar_t));
    return QString::fromStdWString(data.substr(0, data.find(L'\0')));
}

#else

QString readDataFolder(const QString &application, const QString &defaultValue)
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                          QStringLiteral("Quillmoor"), application);
    const QString key = QStringLiteral("DataFolder");
    if (!store.contains(key))
        return defaultValue;
    const QVariant value = store.value(key);
    QString text;
    if (value.typeId() == QMetaType::QString) {
        text = value.toString();
    } else if (value.typeId() == QMetaType::QStringList) {
        text = listAsWritten(store, key);
    } else {
        const bool noData
            = !value.isValid() || value.isNull()
              || (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
        if (noData)
            return QString();
        throw EImportError(QStringLiteral("Invalid data type for '%1'").arg(key));
    }
    return text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
}

#endif

QString computerName()
{
    return QSysInfo::machineHostName();
}

#ifdef _WIN32

QString userName()
{
    wchar_t name[256 + 1] = {}; // UNLEN
    DWORD size = DWORD(std::size(name));
    return GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
}

QString GetSpecialFolderPath(int csidl)
{
    QString result;
    PIDLIST_ABSOLUTE items = nullptr;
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
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillmoor", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr)
        == ERROR_SUCCESS)
        RegCloseKey(key);
}

bool isTerminal(std::FILE *stream)
{
    // _isatty is true for any character device, NUL included: standard input from NUL would then
    // be asked questions. Only a console has a console mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The console a stream writes to, or nullptr when it writes elsewhere.
static HANDLE consoleOf(std::FILE *stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

int terminalColumns(std::FILE *stream)
{
    // The window's width, not the buffer's: a line as wide as a buffer wider than its window
    // would run out of sight.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = consoleOf(stream);
    if (!console || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return std::max(info.srWindow.Right - info.srWindow.Left + 1, 0);
}

bool escapeCodesTakeEffect(std::FILE *stream)
{
    const HANDLE console = consoleOf(stream);
    DWORD mode = 0;
    return !console
           || (GetConsoleMode(console, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
}

// A console shows characters; bytes written to it would be read in its code page, so that UTF-8
// "\xc3\xa9" showed as two characters. Lines end in CR LF, as the C runtime writes them.
static bool writeConsole(HANDLE console, const QString &text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\n', QStringLiteral("\r\n"));
    qsizetype done = 0;
    while (done < lines.size()) {
        // In parts small enough for any console, never between the halves of a surrogate pair.
        qsizetype part = std::min<qsizetype>(lines.size() - done, 8192);
        if (done + part < lines.size() && lines.at(done + part - 1).isHighSurrogate())
            --part;
        DWORD written = 0;
        if (!WriteConsoleW(console, lines.utf16() + done, DWORD(part), &written, nullptr)
            || written == 0) {
            errno = EIO;
            return false;
        }
        done += qsizetype(written);
    }
    return true;
}

static bool writeBytes(std::FILE *stream, QByteArrayView bytes)
{
    return std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

bool writeText(std::FILE *stream, const QString &text)
{
    if (const HANDLE console = consoleOf(stream)) {
        // What went through the C stream before comes first.
        return std::fflush(stream) == 0 && writeConsole(console, text);
    }
    const bool written = writeBytes(stream, text.toUtf8());
    return std::fflush(stream) == 0 && written;
}

bool writeUtf8(std::FILE *stream, QByteArrayView bytes)
{
    const HANDLE console = consoleOf(stream);
    if (!console)
        return writeBytes(stream, bytes);
    // A character split between two pieces is finished by the next one.
    static QStringDecoder outputDecoder(QStringConverter::Utf8);
    static QStringDecoder errorDecoder(QStringConverter::Utf8);
    QStringDecoder &decode = stream == stderr ? errorDecoder : outputDecoder;
    return std::fflush(stream) == 0 && writeConsole(console, decode(bytes));
}

bool waitForInput(std::FILE *)
{
    // The console ends a pending read itself when Ctrl+C comes.
    return stopSignal() == 0;
}

void catchStopSignals()
{
    SetConsoleCtrlHandler(
        [](DWORD event) -> BOOL {
            int expected = 0;
            const int signal = event == CTRL_CLOSE_EVENT ? 1 : event == CTRL_C_EVENT ? 2 : 15;
            if (!caughtStopSignal.compare_exchange_strong(expected, signal))
                return FALSE;
            // After a closed console, a log-off or a shutdown the system ends the process as soon
            // as this returns: the handler waits, and the run stops and ends the program itself
            // unless the system's time limit comes first.
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT
                || event == CTRL_SHUTDOWN_EVENT)
                Sleep(INFINITE);
            return TRUE;
        },
        TRUE);
}

bool commandLineArguments(int, char *[], QStringList &arguments, QString &)
{
    // The system hands the command line over as UTF-16 already.
    arguments = QCoreApplication::arguments();
    return true;
}

void ignoreBrokenPipe() {}

#else

// The account the process runs as; $USER only where the system has no entry for it (a container
// started with a user ID of its own).
QString userName()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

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

bool isTerminal(std::FILE *stream)
{
    return ::isatty(fileno(stream)) != 0;
}

int terminalColumns(std::FILE *stream)
{
    winsize size{};
    return ::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

bool escapeCodesTakeEffect(std::FILE *)
{
    return true;
}

bool writeText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

bool writeUtf8(std::FILE *stream, QByteArrayView bytes)
{
    return std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

bool waitForInput(std::FILE *stream)
{
    // A signal that comes just before a blocking read would not interrupt it: the read waits only
    // a moment at a time, and the stop is looked for in between.
    pollfd input{fileno(stream), POLLIN, 0};
    while (stopSignal() == 0) {
        if (::poll(&input, 1, 100) > 0)
            return true;
    }
    return false;
}

void catchStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = [](int signal) {
        int expected = 0;
        if (caughtStopSignal.compare_exchange_strong(expected, signal))
            return;
        // A second stop of another kind (SIGTERM after SIGINT) ends the program as a second of
        // the same kind does: as the signal would have without this handler.
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // no SA_RESTART: a question waiting for an answer ends
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool commandLineArguments(int argc, char *argv[], QStringList &arguments, QString &refused)
{
    // Qt's own decoding drops a leading byte order mark and puts U+FFFD for bytes that are not
    // valid: a folder would then be another folder. Each argument is decoded here keeping a mark,
    // and must encode back to its very bytes, the way file names are encoded.
    arguments.clear();
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom);
        const QString text = decode(bytes);
        QStringEncoder encode(QStringConverter::System);
        if (decode.hasError() || QByteArray(encode(text)) != bytes) {
            refused.clear();
            for (const char byte : bytes) {
                const auto b = uchar(byte);
                refused += b >= 0x20 && b < 0x7F
                               ? QString(QChar(b))
                               : QStringLiteral("\\x")
                                     + QString::number(b, 16).toUpper().rightJustified(2, u'0');
            }
            return false;
        }
        arguments << text;
    }
    return true;
}

void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// The settings file reads an unquoted comma as a list ("DataFolder=/srv/tw5,old" gives "/srv/tw5"
// and "old"), and a folder name may hold a comma. The value is then taken as its line holds it,
// spaces around it trimmed, as whoever wrote the line meant it. A line with quotes or escapes
// cannot be taken so without guessing: the error then names the file to look into.
static QString listAsWritten(const QSettings &store, const QString &key)
{
    const auto unreadable = [&] {
        return EImportError(QStringLiteral("Invalid data type for '%1' in \"%2\"")
                                .arg(key, QDir::toNativeSeparators(store.fileName())));
    };
    QFile file(store.fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    // Keys outside any section, or in [General], are the ones read without a group.
    bool general = true;
    QString value;
    bool found = false;
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(u'[')) {
            general = line == QStringLiteral("[General]");
        } else if (general && !line.startsWith(u';') && !line.startsWith(u'#')) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.left(equals).trimmed() == key) {
                value = line.mid(equals + 1).trimmed();
                found = true;
            }
        }
    }
    if (!found || value.contains(u'"') || value.contains(u'\\'))
        throw unreadable();
    return value;
}

#endif

} // namespace Platform
