#include "importrun/ReportFile.h"

#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "report/RunReport.h"
#include "importrun/ImportRun.h"

QString
refusedReportPath(const QString &path, const QString &v5FolderText, const QString &v6FolderText)
{
    if (Platform::isStreamTarget(path))
        return QString();
    const qsizetype delimiter = Platform::lastDelimiter(path);
    const QString folder
        = delimiter < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(delimiter, 1));
    const QString name = path.mid(delimiter + 1);
    const QString v5Folder = dropTrailingDelimiter(trimFolderText(v5FolderText));
    const QString v6Folder = dropTrailingDelimiter(trimFolderText(v6FolderText));
    if (Platform::sameExistingFolder(folder, v5Folder) || sameFolderText(folder, v5Folder))
        return QStringLiteral("the report file \"%1\" is in the version 5 data folder, which is "
                              "never written")
            .arg(path);
    if (!Platform::sameExistingFolder(folder, v6Folder) && !sameFolderText(folder, v6Folder))
        return QString();
    const auto is = [&name](const QString &other) {
        return name.compare(other, Qt::CaseInsensitive) == 0;
    };
    for (const ImportKindInfo &kind : importKinds()) {
        const QString fileName = QLatin1String(kind.fileName);
        bool taken = is(fileName)
                     || name.startsWith(u'.' + fileName + QStringLiteral(".tw6import"),
                                        Qt::CaseInsensitive);
        for (const char *suffix : Platform::sqliteSideSuffixes)
            taken = taken || is(fileName + QLatin1String(suffix));
        if (taken)
            return QStringLiteral("the report file \"%1\" would replace the version 6 file \"%2\"")
                .arg(path, Platform::joinPath(v6Folder, fileName));
    }
    if (is(Platform::FolderLock::lockFileName()))
        return QStringLiteral("the report file \"%1\" would replace the import's lock").arg(path);
    return QString();
}

void renderReport(const QString &path, const ImportReport &report, const ReportSink &sink)
{
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        writeReportJson(report, sink);
    else
        writeReportText(report, sink);
}

void writeReport(const QString &path, const ImportReport &report)
{
    if (Platform::isStreamTarget(path)) {
        Platform::StreamOutput stream(path);
        renderReport(path, report, [&stream](QByteArrayView piece) { stream.write(piece); });
        return;
    }
    Platform::ReplacementFile target(path);
    Platform::OutputFile &file = target.create();
    const ReportSink write = [&file](QByteArrayView piece) {
        file.write(piece);
    };
    // The text report is a text file as the system's editors expect one.
    const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    renderReport(path, report, json ? write : Platform::textFileSink(write));
    file.close();
    target.commit();
}
