#pragma once

#include <QString>

class UserMessages;
struct KindResult;

// Language.db: every version 5 text into the first of five language columns, with the texts that
// version 6 no longer has left out and four given their version 6 names.
bool ImportLanguageSettings(const QString &sourceFolder,
                            const QString &destFolder,
                            UserMessages &messages,
                            KindResult *result = nullptr,
                            const QString &dryRunFolder = QString());
