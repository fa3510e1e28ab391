#pragma once

#include "core/Files.h"

// Shared by the files behind core/Files.h: what both platforms' halves raise and say alike.
#ifdef _WIN32
#include <string>
#endif

namespace Platform {

// A path as the system's calls take it.
#ifdef _WIN32
std::wstring nativePath(const QString &path);
// The identity of the file an open handle (a HANDLE) leads to.
FileIdentity handleIdentity(void *handle);
#else
QByteArray nativePath(const QString &path);
#endif

// Creates one folder whose parent exists: 0 when it is there afterwards, else the system's error.
int makeFolder(const QString &path);

// The system's text for an error, without trailing white space and full stops.
QString trimErrorText(QString text);

// Raised when a version 5 file is a link to the version 6 file the import would replace.
EFileError linkToTarget(const QString &source, const QString &target);

} // namespace Platform
