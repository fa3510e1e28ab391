#pragma once

#include <QString>

class UserMessages;
struct KindResult;

// PlayerNotes.db: every version 5 note, unchanged.
bool ImportPlayerNotes(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages,
                       KindResult *result = nullptr,
                       const QString &dryRunFolder = QString());
