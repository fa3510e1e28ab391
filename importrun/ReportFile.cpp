#include "importrun/ReportFile.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "report/RunReport.h"
#include "importrun/ImportRun.h"

#include <QDir>

namespace {

QString folderOf(const QString &path)
{
    const qsizetype delimiter = Platform::lastDelimiter(path);
    return delimiter < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(delimiter, 1));
}

QString nameOf(const QString &path)
{
    return path.mid(Platform::lastDelimiter(path) + 1);
}

QString runFolder(const QString &typed)
{
    return dropTrailingDelimiter(trimFolderText(typed));
}

// The file of an import that a name in a data folder belongs to: the kind's file for its target,
// side files and hidden names, the lock's name for the lock; empty for any other name. Letter case
// is ignored, as some file systems ignore it.
QString importFileOf(const QString &name)
{
    const auto is = [&name](const QString &other) {
        return name.compare(other, Qt::CaseInsensitive) == 0;
    };
    for (const KindSpec &kind : importKinds) {
        const QString fileName = QLatin1String(kind.fileName);
        bool taken = is(fileName)
                     || name.startsWith(u'.' + fileName + QStringLiteral(".tw6import"),
                                        Qt::CaseInsensitive);
        for (const char *suffix : Platform::sqliteSideSuffixes)
            taken = taken || is(fileName + QLatin1String(suffix));
        if (taken)
            return fileName;
    }
    if (is(Platform::FolderLock::lockFileName()))
        return Platform::FolderLock::lockFileName();
    return QString();
}

// The import's file (as importFileOf names it) among the folder's entries that is the very file
// (links followed or not) that identity names, or empty text.
QString importFileWithIdentity(const QString &folder, const Platform::FileIdentity &identity)
{
    if (folder.isEmpty()) // no folder (a blank one is refused by the run), not the working one
        return QString();
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString importFile = importFileOf(name);
        if (importFile.isEmpty())
            continue;
        const QString path = Platform::joinPath(folder, name);
        if (Platform::entryIdentity(path, true) == identity
            || Platform::entryIdentity(path, false) == identity)
            return importFile;
    }
    return QString();
}

QString wouldReplace(const QString &path, const QString &v6Folder, const QString &importFile)
{
    if (importFile == Platform::FolderLock::lockFileName())
        return QStringLiteral("the report file \"%1\" would replace the import's lock").arg(path);
    return QStringLiteral("the report file \"%1\" would replace the version 6 file \"%2\"")
        .arg(path, Platform::joinPath(v6Folder, importFile));
}

// Why the existing file at the path, known by its identity, may not be replaced by a report:
// it is one of the import's files in either folder.
QString sameFileRefusal(const QString &path,
                        const Platform::FileIdentity &identity,
                        const QString &v5Folder,
                        const QString &v6Folder)
{
    if (const QString v5File = importFileWithIdentity(v5Folder, identity); !v5File.isEmpty())
        return QStringLiteral("the report file \"%1\" is the version 5 file \"%2\", which is never "
                              "written")
            .arg(path, Platform::joinPath(v5Folder, v5File));
    if (const QString v6File = importFileWithIdentity(v6Folder, identity); !v6File.isEmpty())
        return wouldReplace(path, v6Folder, v6File);
    return QString();
}

// The report's folder is the version 6 folder (by identity) and its name one of the import's.
QString sameFolderRefusal(const QString &path, const QString &v6Folder)
{
    const QString importFile = importFileOf(nameOf(path));
    if (importFile.isEmpty() || !Platform::sameExistingFolder(folderOf(path), v6Folder))
        return QString();
    return wouldReplace(path, v6Folder, importFile);
}

} // namespace

QString
refusedReportPath(const QString &path, const QString &v5FolderText, const QString &v6FolderText)
{
    if (Platform::isStreamTarget(path))
        return QString();
    switch (const Platform::EntryType type = Platform::entryType(path)) {
    case Platform::EntryType::Missing:
    case Platform::EntryType::RegularFile:
        break;
    case Platform::EntryType::BlockDevice:
        return QStringLiteral("the report file \"%1\" is a block device: a report would "
                              "overwrite the disk")
            .arg(path);
    default:
        return QStringLiteral("the report file \"%1\" is %2, not a file")
            .arg(path, Platform::entryTypeText(type));
    }
    const QString folder = folderOf(path);
    const QString v5Folder = runFolder(v5FolderText);
    const QString v6Folder = runFolder(v6FolderText);
    if (Platform::sameExistingFolder(folder, v5Folder))
        return QStringLiteral("the report file \"%1\" is in the version 5 data folder, which is "
                              "never written")
            .arg(path);
    if (const QString refused = sameFolderRefusal(path, v6Folder); !refused.isEmpty())
        return refused;
    // Another name of one of the import's files (a hard link, a link, a spelling that a file
    // system without letter case takes for the same): found by what it is.
    for (const bool followLinks : {true, false}) {
        if (const std::optional<Platform::FileIdentity> identity
            = Platform::entryIdentity(path, followLinks)) {
            if (const QString refused = sameFileRefusal(path, *identity, v5Folder, v6Folder);
                !refused.isEmpty())
                return refused;
        }
    }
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

ReportFile::ReportFile(const QString &path,
                       const QString &v5FolderText,
                       const QString &v6FolderText,
                       bool dryRun)
    : m_path(path)
    , m_v5Text(v5FolderText)
    , m_v6Text(v6FolderText)
    , m_v5Folder(runFolder(v5FolderText))
    , m_v6Folder(runFolder(v6FolderText))
    , m_dryRun(dryRun)
{}

QString ReportFile::start()
{
    if (const QString refused = refusedReportPath(m_path, m_v5Folder, m_v6Folder);
        !refused.isEmpty())
        return refused;
    if (Platform::isStreamTarget(m_path))
        return QString();
    // Said plainly before the run, where the report's file would only fail at its end.
    if (!Platform::folderExists(folderOf(m_path)))
        return QStringLiteral("the folder of the report file \"%1\" does not exist").arg(m_path);
    // The report of a run that has not ended, in the report's own form (valid JSON for a .json
    // file), and never mistaken for a report of what was imported.
    ImportReport placeholder;
    placeholder.head = RunHead::now();
    placeholder.dryRun = m_dryRun;
    noteFolders(placeholder, m_v5Text, m_v6Text);
    placeholder.ended = RunEnd::Unfinished;
    try {
        writeReport(m_path, placeholder);
    } catch (const EImportError &error) {
        return error.message();
    }
    m_placeholder = Platform::entryIdentity(m_path, false);
    if (!m_placeholder)
        return QStringLiteral("the report file \"%1\" was removed as soon as it was made")
            .arg(m_path);
    return QString();
}

QString ReportFile::refusalIn(const QString &v6Folder) const
{
    if (!m_placeholder)
        return QString();
    if (const QString refused = sameFolderRefusal(m_path, v6Folder); !refused.isEmpty())
        return refused;
    if (const QString importFile = importFileWithIdentity(v6Folder, *m_placeholder);
        !importFile.isEmpty())
        return wouldReplace(m_path, v6Folder, importFile);
    return QString();
}

void ReportFile::finish(const ImportReport &report) const
{
    if (m_placeholder) {
        // Only ever in place of the file made at the start: a file that took its name since (an
        // imported file among them) is left as it is.
        if (Platform::entryIdentity(m_path, false) != m_placeholder)
            throw EFileError(QStringLiteral("Cannot write the report to \"%1\": the file there is "
                                            "no longer the one this run made at its start")
                                 .arg(m_path));
        if (Platform::folderExists(m_v6Folder)) {
            if (const QString refused = refusalIn(m_v6Folder); !refused.isEmpty())
                throw EFileError(QStringLiteral("Cannot write the report: ") + refused);
        }
    }
    writeReport(m_path, report);
}
