#pragma once

#include <QLocale>
#include <QString>

// Letter case by the rules of a locale, so that under a Turkish locale "I" goes with "ı" and "İ"
// with "i". Qt's own mappings follow the locale only where Qt was built with ICU; on Windows the
// system's linguistic casing gives the locale's rules instead.
namespace LetterCase {

QString toLower(const QString &text, const QLocale &locale);
QString toUpper(const QString &text, const QLocale &locale);

} // namespace LetterCase
