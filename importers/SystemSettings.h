#pragma once

#include <QString>

class UserMessages;
struct KindResult;

// System.db: every version 5 setting but those version 6 no longer takes.
bool ImportSystemSettings(const QString &sourceFolder,
                          const QString &destFolder,
                          UserMessages &messages,
                          KindResult *result = nullptr,
                          const QString &dryRunFolder = QString());
