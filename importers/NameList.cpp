#include "importers/NameList.h"

#include <QCollator>
#include <QLocale>

static const QCollator &caseInsensitiveCollator()
{
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

NameList::NameList(std::initializer_list<const char *> names)
{
    for (const char *name : names)
        m_names << QLatin1String(name);
}

qsizetype NameList::indexOf(const QString &name) const
{
    // compare(), not sort keys: in the C locale Qt's keys keep letter case.
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (caseInsensitiveCollator().compare(name, m_names[i]) == 0)
            return i;
    }
    return -1;
}
