#pragma once

#include <QByteArray>
#include <QString>

class UserMessages;

// How a settings file's text travels: decoded by its byte-order mark (else the ANSI code page),
// every line ended by CR LF, written as UTF-8 behind a mark. Returns the whole new file, mark
// included. renameBreakLevels turns the tags <BreakLevels> and </BreakLevels> into their
// BreakInterval forms, as Tournaments.xml needs.
QByteArray convertSettingsFile(QByteArrayView source, bool renameBreakLevels);

// The four settings file importers: true when the destination file was written, false when the
// source file is missing or the operator declined to replace the destination. File errors raise
// Platform::EFileError.
bool ImportRingGames(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages);
bool ImportTournaments(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages);
bool ImportBuddyLists(const QString &sourceFolder,
                      const QString &destFolder,
                      UserMessages &messages);
bool ImportBlacklist(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages);
