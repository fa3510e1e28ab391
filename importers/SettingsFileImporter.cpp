#include "importers/SettingsFileImporter.h"

#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "importers/SettingsConverter.h"
#include "report/RunReport.h"

namespace {

bool importSettingsFile(const QString &fileName,
                        bool renameBreakLevels,
                        const QString &sourceFolder,
                        const QString &destFolder,
                        UserMessages &messages,
                        KindResult *result,
                        const QString &dryRunFolder)
{
    KindResult unused;
    KindResult &kind = result ? *result : unused;
    const QString sourcePath = Platform::joinPath(sourceFolder, fileName);
    kind.sourcePath = sourcePath;
    if (!Platform::fileExists(sourcePath)) {
        kind.outcome = KindOutcome::NotFound;
        return false;
    }
    const QString destPath = Platform::joinPath(destFolder, fileName);
    if (Platform::isFolderEntry(destPath))
        throw Platform::folderInTheWay(destPath);
    // Any entry counts, a dangling link or a FIFO too: the answer allows replacing that entry.
    const QString overwrite = QStringLiteral("WARNING: %1 file already exists in destination "
                                             "folder. Do you want to overwrite it?")
                                  .arg(fileName);
    if (Platform::entryExists(destPath)
        && !noteAnswer(kind.questions, overwrite, messages.askWarning(overwrite))) {
        kind.outcome = KindOutcome::Declined;
        return false;
    }
    Platform::refuseLinkToTarget(sourcePath, destPath);

    Platform::InputFile source(sourcePath);
    kind.sourceSize = source.size();
    // A symbolic link at the target is kept: the file it leads to is the one replaced.
    const QString destFile = Platform::fileBehindName(destPath, sourceFolder);
    Platform::ReplacementFile target(destFile, dryRunFolder);
    Platform::OutputFile &dest = target.create();
    qint64 read = 0;
    qint64 written = 0;
    SettingsConverter converter(renameBreakLevels, [&dest, &written](QByteArrayView piece) {
        dest.write(piece);
        written += piece.size();
    });
    QByteArray block(SettingsConverter::defaultInputBlock, Qt::Uninitialized);
    while (const qsizetype got = source.read(block.data(), block.size())) {
        if (messages.stopRequested())
            throw EStopped();
        converter.feed(QByteArrayView(block.constData(), got));
        read += got;
        messages.showProgress(read, kind.sourceSize, "bytes");
    }
    converter.finish();
    kind.settings = converter.report();
    kind.settings.bytesRead = read;
    kind.settings.bytesWritten = written;
    kind.settingsConverted = true;
    dest.close();
    target.commit();
    kind.ownership = target.ownershipNote();
    kind.outcome = KindOutcome::Imported;
    return true;
}

} // namespace

bool ImportRingGames(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages,
                     KindResult *result,
                     const QString &dryRunFolder)
{
    return importSettingsFile(QStringLiteral("RingGames.xml"), false, sourceFolder, destFolder,
                              messages, result, dryRunFolder);
}

bool ImportTournaments(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages,
                       KindResult *result,
                       const QString &dryRunFolder)
{
    return importSettingsFile(QStringLiteral("Tournaments.xml"), true, sourceFolder, destFolder,
                              messages, result, dryRunFolder);
}

bool ImportBuddyLists(const QString &sourceFolder,
                      const QString &destFolder,
                      UserMessages &messages,
                      KindResult *result,
                      const QString &dryRunFolder)
{
    return importSettingsFile(QStringLiteral("BuddyLists.xml"), false, sourceFolder, destFolder,
                              messages, result, dryRunFolder);
}

bool ImportBlacklist(const QString &sourceFolder,
                     const QString &destFolder,
                     UserMessages &messages,
                     KindResult *result,
                     const QString &dryRunFolder)
{
    return importSettingsFile(QStringLiteral("Blacklist.xml"), false, sourceFolder, destFolder,
                              messages, result, dryRunFolder);
}
