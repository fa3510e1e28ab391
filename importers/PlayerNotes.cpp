/*
 * Builds the plan that copies the five columns of the Notes table straight across, with no rule of
 * its own.
 */
#include "importers/PlayerNotes.h"

// The key is the first two insert columns, so one author may have notes on many subjects, but a
// second note on the same subject is refused.
DbPlan ImportPlayerNotes()
{
    // The insert names the columns in the select's order: the copy goes by position.
    return {QStringLiteral("player notes"),
            {QStringLiteral("CREATE TABLE Notes (Author TEXT, Subject TEXT, Color TEXT, Chat TEXT, "
                            "Note TEXT, PRIMARY KEY (Author, Subject))")},
            {{QStringLiteral("Notes"),
              {QStringLiteral("Author"), QStringLiteral("Subject"), QStringLiteral("Color"),
               QStringLiteral("Chat"), QStringLiteral("Note")},
              QStringLiteral("Notes"),
              {"note", "notes", "repeated author and subject"},
              {QStringLiteral("Author"), QStringLiteral("Subject"), QStringLiteral("Color"),
               QStringLiteral("Chat"), QStringLiteral("Note")},
              2}}};
}
