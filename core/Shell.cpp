#include "core/Shell.h"

#include "core/Errors.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#ifdef _WIN32
#include <io.h>
#include <shlobj.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Platform {

QString readDataFolder(const QString &application, const QString &defaultValue)
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                          QStringLiteral("Quillmoor"), application);
    const QString key = QStringLiteral("DataFolder");
    if (!store.contains(key))
        return defaultValue;
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        return text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
    }
    const bool noData
        = !value.isValid() || value.isNull()
          || (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
    if (noData)
        return QString();
    throw EImportError(QStringLiteral("Invalid data type for '%1'").arg(key));
}

#ifdef _WIN32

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
    return _isatty(_fileno(stream)) != 0;
}

#else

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

#endif

} // namespace Platform
