#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

// Files and folders as the system has them: the path delimiter, folder and file tests, whole-file
// reads and writes and the operating system's error texts.
namespace Platform {

#ifdef _WIN32
inline constexpr QChar pathDelimiter = u'\\';
#else
inline constexpr QChar pathDelimiter = u'/';
#endif

// folder + delimiter + name, without doubling a delimiter the folder already ends with.
QString joinPath(const QString &folder, const QString &name);

// True when the path names an existing folder. A path whose attributes cannot be read counts as
// missing only when the reason is "not found"-like; any other reason (access denied) counts as
// existing, so that the run goes on and the real error shows where the folder is used.
bool folderExists(const QString &path);

// True when both paths name one and the same existing folder, however they are written (a link,
// a second mount, another spelling).
bool sameExistingFolder(const QString &a, const QString &b);

// True when the path names something that exists and is not a folder.
bool fileExists(const QString &path);

// Creates the folder and every missing level above it, outermost first. True when the folder
// exists at the end; levels created before a failure stay.
bool createFolderPath(const QString &path);

// Deletes a file; the result is not needed by any caller.
void deleteFile(const QString &path);

// Reads the whole file. Raises EFileError "Cannot open file "%s". %s" when it cannot be opened.
// Other programs may read the file meanwhile but not write it, where the system can enforce that.
QByteArray readWholeFile(const QString &path);

// A file being written from its start: created, or opened and cut to length 0 when it exists (not
// deleted first), with no sharing where the system offers that. Raises EFileError "Cannot create
// file "%s". %s" when it cannot be opened for writing, and "Stream write error" when a write
// fails; the file is closed in every case.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);
    ~OutputFile(); // closes what close() did not; never raises
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(QByteArrayView bytes);
    void close();

private:
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd;
#endif
};

// The operating system's text for an error number, without trailing white space and full stops.
QString systemErrorText(int error);

} // namespace Platform
