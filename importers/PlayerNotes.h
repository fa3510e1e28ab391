#pragma once

#include "importers/ImportKind.h"

// The plan of ImportPlayerNotes: every version 5 note, unchanged.
DbPlan ImportPlayerNotes();
