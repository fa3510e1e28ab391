#include "importers/PlayerNotes.h"

#include "importers/DbImporterFrame.h"

bool ImportPlayerNotes(const QString &sourceFolder,
                       const QString &destFolder,
                       UserMessages &messages,
                       KindResult *result,
                       const QString &dryRunFolder)
{
    // The insert names the columns in the select's order: the copy goes by position.
    const DbImporter importer{
        QStringLiteral("PlayerNotes.db"),
        QStringLiteral("player notes"),
        {QStringLiteral("CREATE TABLE Notes (Author TEXT, Subject TEXT, Color TEXT, Chat TEXT, "
                        "Note TEXT, PRIMARY KEY (Author, Subject))")},
        {{QStringLiteral("SELECT Author, Subject, Color, Chat, Note FROM Notes"),
          QStringLiteral("Notes"),
          {QStringLiteral("Author"), QStringLiteral("Subject"), QStringLiteral("Color"),
           QStringLiteral("Chat"), QStringLiteral("Note")},
          2}},
        {QStringLiteral("Notes")}};
    return runDbImporter(importer, sourceFolder, destFolder, messages, result, dryRunFolder);
}
