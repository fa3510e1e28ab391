#pragma once

#include <QStringList>

// A constant list of names, matched ignoring letter case by the rules of the user's locale; only
// whole names match.
class NameList
{
public:
    NameList(std::initializer_list<const char *> names);
    explicit NameList(QStringList names)
        : m_names(std::move(names))
    {}

    // The place of the first entry that matches, or -1.
    qsizetype indexOf(const QString &name) const;
    bool contains(const QString &name) const { return indexOf(name) >= 0; }

private:
    QStringList m_names;
};
