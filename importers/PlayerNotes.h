#pragma once

#include <QString>

class UserMessages;

// PlayerNotes.db: every version 5 note, unchanged.
bool ImportPlayerNotes(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages);
