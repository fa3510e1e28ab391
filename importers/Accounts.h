#pragma once

#include "importers/ImportKind.h"

#include <QString>

// The plan of ImportAccounts: the house values unchanged, and every player with the eight columns
// that are new in version 6 at their starting values.
DbPlan ImportAccounts();

// The three players statements, built from the column list.
QString playersTableStatement();
QString playersSelectStatement();
QString playersInsertStatement();
