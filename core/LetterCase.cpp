#include "core/LetterCase.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

// LCMapStringEx with LCMAP_LINGUISTIC_CASING maps by the locale's rules (Qt without ICU would use
// the root rules alone). The user's own locale goes by LOCALE_NAME_USER_DEFAULT; another is named
// as Windows names locales ("tr-TR"). Should the system not know the name, Qt's mapping stands in.
static QString mapCase(const QString &text, const QLocale &locale, DWORD mapping)
{
    if (text.isEmpty())
        return text;
    std::wstring name;
    if (locale != QLocale::system())
        name = locale.name().replace(u'_', u'-').toStdWString();
    const wchar_t *localeName = name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str();
    const auto *source = reinterpret_cast<const wchar_t *>(text.utf16());
    const DWORD flags = mapping | LCMAP_LINGUISTIC_CASING;
    const int size = LCMapStringEx(localeName, flags, source, int(text.size()), nullptr, 0, nullptr,
                                   nullptr, 0);
    if (size > 0) {
        QString mapped(size, Qt::Uninitialized);
        auto *target = reinterpret_cast<wchar_t *>(mapped.data());
        if (LCMapStringEx(localeName, flags, source, int(text.size()), target, size, nullptr,
                          nullptr, 0)
            == size)
            return mapped;
    }
    return mapping == LCMAP_LOWERCASE ? locale.toLower(text) : locale.toUpper(text);
}

QString LetterCase::toLower(const QString &text, const QLocale &locale)
{
    return mapCase(text, locale, LCMAP_LOWERCASE);
}

QString LetterCase::toUpper(const QString &text, const QLocale &locale)
{
    return mapCase(text, locale, LCMAP_UPPERCASE);
}

#else

QString LetterCase::toLower(const QString &text, const QLocale &locale)
{
    return locale.toLower(text);
}

QString LetterCase::toUpper(const QString &text, const QLocale &locale)
{
    return locale.toUpper(text);
}

#endif
