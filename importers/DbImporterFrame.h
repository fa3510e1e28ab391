#pragma once

#include "importers/ImportKind.h"

// The database importer frame, after the steps every kind takes (importKind): create the
// destination afresh beside its target with its Meta table and the plan's schema, copy each phase
// in a transaction, release everything and put the new file in the target's place. A source table
// that is a view or a virtual table raises ESQLite3Error before any row is read. CreationFailed
// when the destination cannot be created or cannot take the target's place; a failure while
// copying raises ESQLite3Error, after the connections are released (which rolls back the phase
// under way). The context's result receives the source, its tables' counts and the facts about the
// rows that did not arrive as they were, as they happen. A damaged version 5 database raises
// ESQLite3Error with SQLite's code, naming the file and telling how to import the other kinds
// without this one.
KindOutcome runDbImporter(const DbPlan &plan,
                          const KindSpec &kind,
                          const KindTarget &target,
                          ImportContext &context);

// The one creation error the operator sees whatever failed, with what failed: the kind is not
// imported and the old file stays as it was, so rows copied already are not there.
KindOutcome
databaseNotCreated(const QString &destPath, const QString &cause, ImportContext &context);
