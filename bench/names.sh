# The name lists of the version 6 import, for the benchmark's generator and reference.
excluded=(AdminPort EntryFeeAccount IPVersionIndex LastHandNumber LastTournamentNumber LogRake
    LogTrafficMinutes MainHeight MainMax MainWidth MaxConnections ProgramPath RakeAccount RTLEdit
    SuspendChatAllIn UnregisterLogout)
dropped=(AccountBadPasswordMax AccountNameLength ArrangeTileError ChipsNone ChipsRebuyChips
    DealerTourneyReset GameBreakEvery GameNoShowLevels GameObserversAllowed GamePermission
    GamePrivate GameRebuysLevels GameRebuysUnlimited GameRemoveNoShows HHDeck HHFoldsShows HHRake
    InfoChatTime LobbyColumnRingPW LobbyColumnTrnyMax LobbyColumnTrnyPW LobbyColumnTrnyRegMax
    LobbyColumnTrnySeats LobbyColumnTrnyStatus LobbyColumnTrnyTables LobbyMenuAccountExit
    LobbyMenuHelpVersion LoginEmailPW LoginEmailVC MessageChatPermission MessageInterfaceChange
    MessageObserverChat MessagePlayerChat MessageTileCount MouseOverSitout StatusRegistered
    StatusResetting StatusStarts TableCaptionMixed)
renamed_from=(FilerSitnGo DealerNextShootout HHEndSteet6 LobbyCaptionConnection)
renamed_to=(FilterSitnGo DealerNewShootout HHEndStreet6 LobbyCaptionConnecting)

# 'a', 'b', 'c' for SQL, in lower case
sql_lower_list() {
    local out=() name
    for name in "$@"; do out+=("'${name,,}'"); done
    local IFS=,
    echo "${out[*]}"
}
