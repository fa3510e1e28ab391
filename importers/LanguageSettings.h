#pragma once

#include "importers/ImportKind.h"

// The plan of ImportLanguageSettings: every version 5 text into the first of five language columns,
// with the texts that version 6 no longer has left out and four given their version 6 names.
DbPlan ImportLanguageSettings();
