#include "importers/SettingsFileImporter.h"

#include "core/Files.h"
#include "core/UserMessages.h"
#include "importers/SettingsConverter.h"

namespace {

bool importSettingsFile(const QString &fileName,
                        bool renameBreakLevels,
                        const QString &sourceFolder,
                        const QString &destFolder,
                        UserMessages &messages)
{
    const QString sourcePath = Platform::joinPath(sourceFolder, fileName);
    if (!Platform::fileExists(sourcePath))
        return false;
    const QString destPath = Platform::joinPath(destFolder, fileName);
    if (Platform::isFolderEntry(destPath))
        Platform::raiseFolderInTheWay(destPath);
    // Any entry counts, a dangling link or a FIFO too: the answer allows replacing that entry.
    if (Platform::entryExists(destPath)
        && messages.askWarning(
               QStringLiteral("WARNING: %1 file already exists in destination folder. Do you want "
                              "to overwrite it?")
                   .arg(fileName))
               != MessageResult::Yes)
        return false;
    Platform::refuseLinkToTarget(sourcePath, destPath);

    Platform::InputFile source(sourcePath);
    Platform::ReplacementFile target(destPath);
    Platform::OutputFile dest(target.temporaryPath(), destPath);
    qint64 read = 0;
    SettingsConverter converter(renameBreakLevels,
                                [&dest](QByteArrayView piece) { dest.write(piece); });
    QByteArray block(SettingsConverter::defaultInputBlock, Qt::Uninitialized);
    while (const qsizetype got = source.read(block.data(), block.size())) {
        if (messages.stopRequested())
            throw EStopped();
        converter.feed(QByteArrayView(block.constData(), got));
        read += got;
        messages.showProgress(fileName, read, "bytes read");
    }
    converter.finish();
    dest.close();
    target.commit();
    return true;
}

} // namespace

bool ImportRingGames(const QString &sourceFolder, const QString &destFolder, UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("RingGames.xml"), false, sourceFolder, destFolder,
                              messages);
}

bool ImportTournaments(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("Tournaments.xml"), true, sourceFolder, destFolder,
                              messages);
}

bool ImportBuddyLists(const QString &sourceFolder,
                      const QString &destFolder,
                      UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("BuddyLists.xml"), false, sourceFolder, destFolder,
                              messages);
}

bool ImportBlacklist(const QString &sourceFolder, const QString &destFolder, UserMessages &messages)
{
    return importSettingsFile(QStringLiteral("Blacklist.xml"), false, sourceFolder, destFolder,
                              messages);
}
