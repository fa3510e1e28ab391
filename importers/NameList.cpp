#include "importers/NameList.h"

#include "core/LetterCase.h"

NameList::NameList(std::initializer_list<const char *> names)
{
    for (const char *name : names)
        m_names << QLatin1String(name);
}

// Equal but for the letter case of ASCII letters: setting names are program identifiers, and one
// written "ADMINPORT" is AdminPort under every locale, Turkish and Azerbaijani included.
static bool sameIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i].unicode()) != lower(b[i].unicode()))
            return false;
    }
    return true;
}

qsizetype NameList::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (sameIgnoringAsciiCase(m_names[i], name))
            return i;
    }
    // Two names differ only in letter case when both their lower and their upper case forms are
    // equal: one of the two alone would also join a letter with a look-alike that maps to it (the
    // Kelvin sign lowers to "k", the long s uppers to "S"). The case mappings are the locale's, so
    // under a Turkish locale "I" goes with "ı" and "İ" with "i". A collator would ignore more than
    // letter case.
    const QLocale locale;
    if (m_lower.size() != m_names.size() || m_locale != locale) {
        m_locale = locale;
        m_lower.clear();
        m_upper.clear();
        for (const QString &entry : m_names) {
            m_lower << LetterCase::toLower(entry, locale);
            m_upper << LetterCase::toUpper(entry, locale);
        }
    }
    const QString lower = LetterCase::toLower(name, locale);
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_lower[i] == lower && m_upper[i] == LetterCase::toUpper(name, locale))
            return i;
    }
    return -1;
}
