#include "importers/SystemSettings.h"

#include "db/SQLite3Wrap.h"
#include "importers/NameList.h"

// Settings that version 6 manages itself or no longer has.
static const NameList &excludedProperties()
{
    // Built once, on the first call, and then shared by every row.
    static const NameList ExcludedProperties{"AdminPort",
                                             "EntryFeeAccount",
                                             "IPVersionIndex",
                                             "LastHandNumber",
                                             "LastTournamentNumber",
                                             "LogRake",
                                             "LogTrafficMinutes",
                                             "MainHeight",
                                             "MainMax",
                                             "MainWidth",
                                             "MaxConnections",
                                             "ProgramPath",
                                             "RakeAccount",
                                             "RTLEdit",
                                             "SuspendChatAllIn",
                                             "UnregisterLogout"};
    return ExcludedProperties;
}

DbPlan ImportSystemSettings()
{
    return {QStringLiteral("system"),
            {QStringLiteral("CREATE TABLE Settings (Property TEXT PRIMARY KEY, Value TEXT)")},
            {{QStringLiteral("Settings"),
              {QStringLiteral("Property"), QStringLiteral("Value")},
              QStringLiteral("Settings"),
              {"setting", "settings", "repeated names"},
              {QStringLiteral("Property"), QStringLiteral("Value")},
              1,
              [](RowCopy &row) {
                  const QString property = row.columnText(0);
                  if (excludedProperties().contains(property))
                      return row.leaveOut(property);
                  row.bindText(1, property);
                  row.bindColumn(2, 1);
                  return true;
              }}}};
}
