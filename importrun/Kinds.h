#pragma once

#include "importers/Accounts.h"
#include "importers/ImportKind.h"
#include "importers/LanguageSettings.h"
#include "importers/PlayerNotes.h"
#include "importers/SystemSettings.h"

#include <array>
#include <bitset>

// The import kinds, one row each, in the order in which a run handles them, the window lists
// them and Tab visits their check boxes. Everything else that concerns a kind (the command line's
// --only and --help, the summary, the report, the window's boxes) is taken from its row.
inline constexpr std::array importKinds{
    KindSpec{"system",
             "System.db",
             {"System settings", "imported"},
             {"SystemCB", {16, 152, 330, 17}, "System settings"},
             &ImportSystemSettings},
    KindSpec{"language",
             "Language.db",
             {"Language settings", "imported"},
             {"LanguageCB", {16, 176, 330, 17}, "Language settings"},
             &ImportLanguageSettings},
    KindSpec{"accounts",
             "Accounts.db",
             {"Accounts", "imported"},
             {"AccountsCB", {16, 200, 330, 17}, "Player && house accounts"},
             &ImportAccounts},
    KindSpec{"notes",
             "PlayerNotes.db",
             {"Player Notes", "imported"},
             {"PlayerNotesCB", {16, 224, 177, 17}, "Player notes"},
             &ImportPlayerNotes},
    KindSpec{"ring",
             "RingGames.xml",
             {"Ring game settings", "found/imported"},
             {"RingCB", {16, 248, 330, 17}, "Ring game settings"},
             SettingsFilePlan{}},
    KindSpec{"tournaments",
             "Tournaments.xml",
             {"Tournament settings", "found/imported"},
             {"TourneyCB", {16, 272, 330, 17}, "Tournament settings"},
             SettingsFilePlan{.renameBreakLevels = true}},
    KindSpec{"buddy",
             "BuddyLists.xml",
             {"Buddy list settings", "found/imported"},
             {"BuddyCB", {16, 296, 330, 17}, "Buddy list settings"},
             SettingsFilePlan{}},
    KindSpec{"blacklist",
             "Blacklist.xml",
             {"Blacklist settings", "found/imported"},
             {"BlacklistCB", {16, 320, 330, 17}, "Blacklist settings"},
             SettingsFilePlan{}},
};

// The chosen kinds, by their place among importKinds.
using ImportKindSet = std::bitset<importKinds.size()>;

// The kind of the command-line name, letter case ignored; nullptr when there is none.
const KindSpec *kindNamed(const QString &name);
// The place of a kind among importKinds.
inline size_t kindIndex(const KindSpec &kind)
{
    return size_t(&kind - importKinds.data());
}
