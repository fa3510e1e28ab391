#pragma once

#include <QString>

class UserMessages;
struct KindResult;

// The four settings file importers: true when the destination file was written, false when the
// source file is missing or the operator declined to replace the destination. File errors raise
// EFileError; a stop request raises EStopped. The new file replaces the old one only when it is
// complete.
bool ImportRingGames(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages,
                     KindResult *result = nullptr,
                     const QString &dryRunFolder = QString());
bool ImportTournaments(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages,
                       KindResult *result = nullptr,
                       const QString &dryRunFolder = QString());
bool ImportBuddyLists(const QString &sourceFolder,
                      const QString &destFolder,
                      UserMessages &messages,
                      KindResult *result = nullptr,
                      const QString &dryRunFolder = QString());
bool ImportBlacklist(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages,
                     KindResult *result = nullptr,
                     const QString &dryRunFolder = QString());
