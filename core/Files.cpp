/*
 * Builds path, folder and copy operations on the platform layer's primitives, and words their
 * failures for the operator. The error functions only make an exception from a path and a system
 * error code; the code that met the failure throws it. Creating folders reports failure by its
 * result instead, while copying and clearing an entry throw.
 */
#include "core/Files.h"

#include "core/FilesPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace Platform {

#ifndef _WIN32
QString longPath(const QString &path)
{
    return path;
}
#endif

// On Windows the returned sink remembers whether it has started, so each file needs a sink of its
// own. Pieces must end lines with LF alone, since every LF gains a CR: a first piece of a, LF, b,
// LF goes out as nine bytes, three of them the UTF-8 mark. A file that gets no piece gets no mark
// either.
ByteSink textFileSink(ByteSink sink)
{
#ifdef _WIN32
    return [sink = std::move(sink), started = false](QByteArrayView piece) mutable {
        if (!started)
            sink("\xEF\xBB\xBF");
        started = true;
        sink(piece.toByteArray().replace('\n', "\r\n"));
    };
#else
    return sink;
#endif
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(pathDelimiter))
        return folder + name;
    return folder + pathDelimiter + name;
}

// Gives -1 when the path holds no delimiter, and 0 when its only one is the leading one.
qsizetype lastDelimiter(const QString &path)
{
#ifdef _WIN32
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
#else
    return path.lastIndexOf(u'/');
#endif
}

QString fileBehindName(const QString &path, const QString &neverWrittenFolder)
{
    const QFileInfo entry(path);
    if (!entry.isSymbolicLink())
        return path;
    // A link to a folder or to something that is no file is only a name: replacing it loses
    // nothing, and following it could not build a file there.
    const QFileInfo file(entry.canonicalFilePath());
    if (!file.exists() || !file.isFile() || sameExistingFolder(file.path(), neverWrittenFolder))
        return path;
    return QDir::toNativeSeparators(file.filePath());
}

QString trimErrorText(QString text)
{
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

static EFileError cannotOpen(const QString &path, const QString &reason)
{
    return EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

EFileError cannotOpen(const QString &path, int error)
{
    return cannotOpen(path, systemErrorText(error));
}

EFileError notRegular(const QString &path)
{
    return cannotOpen(path, QStringLiteral("Not a regular file."));
}

EFileError cannotCreate(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(error)));
}

EFileError writeFailed(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Stream write error in file \"%1\". %2").arg(path, systemErrorText(error)));
}

EFileError readFailed(const QString &path, int error)
{
    return EFileError(
        QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemErrorText(error)));
}

EFileError linkToTarget(const QString &source, const QString &target)
{
    return EFileError(QStringLiteral("Cannot import \"%1\": it is a link to \"%2\", which the "
                                     "import would replace. Copy the version 5 file there first.")
                          .arg(source, target));
}

// Works by recursion: for "/a/b/c" where only "/a" exists, the calls go down to "/a", then "/a/b"
// and "/a/b/c" are made on the way back. On failure the reason, which may be null, comes from the
// level that failed, and folders made before it stay.
bool createFolderPath(const QString &path, QString *reason)
{
    if (folderExists(path))
        return true;
    // Outermost first: the parent, then this level.
    const qsizetype delimiter = lastDelimiter(path);
    if (delimiter > 0 && !createFolderPath(path.left(delimiter), reason))
        return false;
    const int error = makeFolder(path);
    if (error == 0)
        return true;
    if (reason)
        *reason = systemErrorText(error);
    return false;
}

void requireRegularFile(const QString &path)
{
    // Opening is the whole check: what the constructor throws goes to the caller, and nothing is
    // read.
    const InputFile file(path, InputFile::Sharing::LikeSQLite);
}

void copyFile(const QString &from, const QString &to, const StopCheck &stop, qint64 length)
{
    InputFile input(from, InputFile::Sharing::LikeSQLite);
    // Set only once the output has opened, so that a failure to create it does not delete an entry
    // that was there before.
    bool created = false;
    try {
        OutputFile output(to, to);
        created = true;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        // A negative length copies to the end of the input. Otherwise it is an upper limit: 2.5
        // MiB is read as 1, 1 and 0.5 MiB, and an input that ends sooner ends the copy without an
        // error.
        for (qint64 left = length < 0 ? std::numeric_limits<qint64>::max() : length; left > 0;) {
            if (stop && stop())
                throw EStopped();
            const qsizetype got
                = input.read(buffer.data(), qsizetype(std::min<qint64>(buffer.size(), left)));
            if (got == 0)
                break;
            output.write(QByteArrayView(buffer.constData(), got));
            left -= got;
        }
        // Closed inside the try, so that an error raised by closing removes the copy too.
        output.close();
    } catch (...) {
        // No part of a copy stays behind, whatever ended it (closed first: Windows deletes no
        // open file).
        if (created)
            deleteFile(to);
        // Rethrown as it was, so the caller can still tell a stop from a file error.
        throw;
    }
}

QString entryTypeText(EntryType type)
{
    switch (type) {
    case EntryType::Missing:
        return QStringLiteral("nothing");
    case EntryType::RegularFile:
        return QStringLiteral("a file");
    case EntryType::Folder:
        return QStringLiteral("a folder");
    case EntryType::Link:
        return QStringLiteral("a symbolic link");
    case EntryType::Fifo:
        return QStringLiteral("a FIFO");
    case EntryType::CharacterDevice:
        return QStringLiteral("a character device");
    case EntryType::BlockDevice:
        return QStringLiteral("a block device");
    case EntryType::Socket:
        return QStringLiteral("a socket");
    case EntryType::Other:
        break;
    }
    return QStringLiteral("an entry that is no file");
}

void clearEntry(const QString &path)
{
    if (!entryExists(path))
        return;
    if (isFolderEntry(path))
        throw folderInTheWay(path);
    deleteFile(path);
    // Success is judged by looking again, not by a result of the deletion.
    if (entryExists(path))
        throw cannotCreate(path, lastError());
}

} // namespace Platform
