#pragma once

#include <QLocale>
#include <QStringList>

// A constant list of names, matched ignoring letter case by the rules of the user's locale or
// ignoring the case of ASCII letters (so that "ADMINPORT" is AdminPort under a Turkish locale
// too); only whole names match, and any other difference (a control or format character, a width
// form, a ligature) keeps two names apart.
class NameList
{
public:
    NameList(std::initializer_list<const char *> names);

    // The place of the first entry that matches, or -1.
    qsizetype indexOf(const QString &name) const;
    bool contains(const QString &name) const { return indexOf(name) >= 0; }

private:
    QStringList m_names;
    // The names in lower and in upper case by the rules of m_locale, remade when the user's
    // locale is another.
    mutable QLocale m_locale{QLocale::c()};
    mutable QStringList m_lower;
    mutable QStringList m_upper;
};
