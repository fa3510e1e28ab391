#pragma once

#include <QStringList>

// tw6import-cli: the import run for scripts and headless servers. Returns the exit status:
// 0 all chosen kinds imported, 5 all imported but some data not as it was read (rows skipped,
// values changed, characters replaced), 1 some not imported, 2 usage error, 3 the run ended before
// any importer ran, 4 an error escaped an importer or the report could not be written, 128 + the
// signal's number when a signal stopped it. Each but 0 comes before 5.
int runCommandLine(const QStringList &arguments);

// Reports an argument that cannot be taken as typed (shown with its odd bytes as \xHH) and
// returns the usage error status: a folder is never replaced by one of a similar name.
int refuseArgument(const QString &shown);
