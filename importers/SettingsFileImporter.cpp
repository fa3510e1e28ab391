/*
 * Streams one settings file through a SettingsConverter into a replacement file, holding one input
 * block at a time. Each block read goes to feed, and the converter's sink writes the finished
 * pieces to the destination and counts them. A stop request leaves by exception before the commit.
 */
#include "importers/SettingsFileImporter.h"

#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/UserMessages.h"
#include "importers/SettingsConverter.h"

KindOutcome
convertSettingsFile(const SettingsFilePlan &plan, const KindTarget &target, ImportContext &context)
{
    KindResult &kind = context.result;
    Platform::InputFile source(target.sourcePath);
    kind.sourceSize = source.size();
    Platform::ReplacementFile replacement(target.destFile, context.dryRunFolder);
    Platform::OutputFile &dest = replacement.create();
    qint64 read = 0;
    qint64 written = 0;
    SettingsConverter converter(plan.renameBreakLevels, [&dest, &written](QByteArrayView piece) {
        dest.write(piece);
        written += piece.size();
    });
    QByteArray block(SettingsConverter::defaultInputBlock, Qt::Uninitialized);
    while (const qsizetype got = source.read(block.data(), block.size())) {
        if (context.messages.stopRequested())
            throw EStopped();
        converter.feed(QByteArrayView(block.constData(), got));
        read += got;
        context.messages.showProgress(read, kind.sourceSize, ProgressUnit::Bytes);
    }
    // Sends the text the converter still holds and ends an open last line, so the report and the
    // written count are complete only after this call, and the destination can be closed only
    // then.
    converter.finish();
    kind.settings = converter.report();
    kind.settings.bytesRead = read;
    kind.settings.bytesWritten = written;
    kind.settingsConverted = true;
    dest.close();
    replacement.commit();
    kind.ownership = replacement.ownershipNote();
    return KindOutcome::Imported;
}
