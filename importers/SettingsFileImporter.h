#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class UserMessages;

// How a settings file's text travels: decoded by its byte-order mark (else the ANSI code page),
// every line ended by CR LF, written as UTF-8 behind a mark. The new file, mark included, goes to
// the sink in pieces, in order. renameBreakLevels turns the tags <BreakLevels> and </BreakLevels>
// into their BreakInterval forms, as Tournaments.xml needs.
using SettingsSink = std::function<void(QByteArrayView piece)>;
void convertSettingsFile(QByteArrayView source, bool renameBreakLevels, const SettingsSink &sink);
// The same, returning the whole new file.
QByteArray convertSettingsFile(QByteArrayView source, bool renameBreakLevels);

// The four settings file importers: true when the destination file was written, false when the
// source file is missing or the operator declined to replace the destination. File errors raise
// EFileError.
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
