#pragma once

#include "importers/ImportKind.h"

// A settings file kind's own work, after the steps every kind takes (importKind): the version 5
// file converted block by block into a new file that replaces the target only when complete.
// Imported, or an error: EFileError for a file that cannot be read or written, EStopped for a
// stop request.
KindOutcome
convertSettingsFile(const SettingsFilePlan &plan, const KindTarget &target, ImportContext &context);
