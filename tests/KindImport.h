#pragma once

#include "core/UserMessages.h"
#include "importrun/Kinds.h"
#include "report/RunReport.h"

// A kind as the tests name it: its row, found by its command-line name.
using Importer = const KindSpec *;

inline Importer kind(const char *name)
{
    return kindNamed(QLatin1String(name));
}

// Imports one kind as a run does, with its outcome written into the result; true when imported.
inline bool runKind(Importer kind,
                    const QString &v5Folder,
                    const QString &v6Folder,
                    UserMessages &messages,
                    KindResult &result)
{
    ImportContext context{v5Folder, v6Folder, QString(), messages, result};
    result.outcome = importKind(*kind, context);
    return result.outcome == KindOutcome::Imported;
}

inline bool
runKind(Importer kind, const QString &v5Folder, const QString &v6Folder, UserMessages &messages)
{
    KindResult result;
    return runKind(kind, v5Folder, v6Folder, messages, result);
}
