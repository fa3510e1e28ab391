/*
 * Builds the plan that carries the version 5 Language table into version 6, with a rule run once
 * for each row read. The rule takes the property name from column 0, leaves the row out if the
 * name is on the dropped list, swaps in the new name if it is on the rename list, and binds name
 * and text. Names on neither list go through in their own spelling. Both lists match without
 * regard to letter case.
 */
#include "importers/LanguageSettings.h"

#include "db/SQLite3Wrap.h"
#include "importers/NameList.h"

namespace {

const NameList &droppedProperties()
{
    // Built at the first call and kept, so the case forms that NameList caches serve the rows that
    // follow.
    static const NameList DroppedProperties{"AccountBadPasswordMax",
                                            "AccountNameLength",
                                            "ArrangeTileError",
                                            "ChipsNone",
                                            "ChipsRebuyChips",
                                            "DealerTourneyReset",
                                            "GameBreakEvery",
                                            "GameNoShowLevels",
                                            "GameObserversAllowed",
                                            "GamePermission",
                                            "GamePrivate",
                                            "GameRebuysLevels",
                                            "GameRebuysUnlimited",
                                            "GameRemoveNoShows",
                                            "HHDeck",
                                            "HHFoldsShows",
                                            "HHRake",
                                            "InfoChatTime",
                                            "LobbyColumnRingPW",
                                            "LobbyColumnTrnyMax",
                                            "LobbyColumnTrnyPW",
                                            "LobbyColumnTrnyRegMax",
                                            "LobbyColumnTrnySeats",
                                            "LobbyColumnTrnyStatus",
                                            "LobbyColumnTrnyTables",
                                            "LobbyMenuAccountExit",
                                            "LobbyMenuHelpVersion",
                                            "LoginEmailPW",
                                            "LoginEmailVC",
                                            "MessageChatPermission",
                                            "MessageInterfaceChange",
                                            "MessageObserverChat",
                                            "MessagePlayerChat",
                                            "MessageTileCount",
                                            "MouseOverSitout",
                                            "StatusRegistered",
                                            "StatusResetting",
                                            "StatusStarts",
                                            "TableCaptionMixed"};
    return DroppedProperties;
}

// PropertyRenames: the version 5 names as version 5 spelled them, misspellings included, and the
// names version 6 gives them, at the same places.
const NameList &renamedFrom()
{
    static const NameList names{"FilerSitnGo", "DealerNextShootout", "HHEndSteet6",
                                "LobbyCaptionConnection"};
    return names;
}
// Paired with renamedFrom by index alone: "HHEndSteet6" is at 2 there, so it becomes
// "HHEndStreet6" at 2 here. An entry added, removed or moved in one list needs the same in the
// other.
const char *const renamedTo[]
    = {"FilterSitnGo", "DealerNewShootout", "HHEndStreet6", "LobbyCaptionConnecting"};

bool copyLanguageRow(RowCopy &row)
{
    // Read once, since columnText notes and counts a changed value at every call.
    QString property = row.columnText(0);
    // leaveOut returns false, which tells RowCopy::copy to store nothing and to report the row
    // under this name.
    if (droppedProperties().contains(property)) // dropped before renamed
        return row.leaveOut(property);
    if (const qsizetype rename = renamedFrom().indexOf(property); rename >= 0) {
        const QString to = QLatin1String(renamedTo[rename]);
        // This records only the old name; the report takes the new one from the key as bound, so
        // property must change before bindText.
        row.rename(property, to);
        property = to;
    }
    // Parameters count from 1 and columns from 0. If the source holds both "FilerSitnGo" and
    // "FilterSitnGo", both arrive here as the same key, and the primary key admits one.
    row.bindText(1, property);
    row.bindColumn(2, 1);
    return true;
}

} // namespace

DbPlan ImportLanguageSettings()
{
    // The insert names Property and Lang1 only, so Lang2 to Lang5 stay NULL.
    return {
        QStringLiteral("language"),
        {QStringLiteral("CREATE TABLE Language (Property TEXT PRIMARY KEY, Lang1 TEXT, Lang2 TEXT, "
                        "Lang3 TEXT, Lang4 TEXT, Lang5 TEXT)")},
        {{QStringLiteral("Language"),
          {QStringLiteral("Property"), QStringLiteral("Value")},
          QStringLiteral("Language"),
          {"text", "texts", "repeated names"},
          {QStringLiteral("Property"), QStringLiteral("Lang1")},
          1,
          &copyLanguageRow}}};
}
