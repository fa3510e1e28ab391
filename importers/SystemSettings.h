#pragma once

#include "importers/ImportKind.h"

// The plan of ImportSystemSettings: every version 5 setting but those version 6 no longer takes.
DbPlan ImportSystemSettings();
