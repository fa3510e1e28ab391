#include "importers/Accounts.h"

#include "db/SQLite3Wrap.h"

#include <array>

namespace {

// PlayerColumns, in the order of the version 6 table; a column's place, counted from 1, is its
// parameter in the players insert. A column with a starting value is new in version 6; the others
// take the version 5 column of the same name.
struct PlayerColumn
{
    const char *name;
    const char *startingValue; // nullptr: read from version 5
};

constexpr std::array<PlayerColumn, 36> PlayerColumns{{
    {"Player", nullptr},       {"AdminProfile", ""},     {"Title", nullptr},
    {"Level", nullptr},        {"RealName", nullptr},    {"PasswordHash", nullptr},
    {"Gender", nullptr},       {"Location", nullptr},    {"Balance", nullptr},
    {"Balance2", "0"},         {"LastReset", nullptr},   {"LastReset2", ""},
    {"Permissions", nullptr},  {"Tickets", nullptr},     {"ChipsTransfer", nullptr},
    {"ChipsTransfer2", "Yes"}, {"ChipsAccept", nullptr}, {"ChipsAccept2", "Yes"},
    {"Chat", nullptr},         {"ChatColor1", nullptr},  {"ChatColor2", nullptr},
    {"FirstLogin", nullptr},   {"LastLogin", nullptr},   {"Logins", nullptr},
    {"Email", nullptr},        {"ValCode", nullptr},     {"Avatar", nullptr},
    {"AvatarFile", nullptr},   {"Custom", nullptr},      {"Note", nullptr},
    {"ERake", nullptr},        {"ERake2", "0"},          {"PRake", nullptr},
    {"PRake2", "0"},           {"TFees", nullptr},       {"TFees2", "0"},
}};

// The names of PlayerColumns in order; readOnly: only those read from version 5.
QStringList names(bool readOnly)
{
    QStringList result;
    for (const PlayerColumn &column : PlayerColumns) {
        if (!readOnly || !column.startingValue)
            result << QLatin1String(column.name);
    }
    return result;
}

// The place, counted from 1, of the PlayerColumns entry whose name matches by SQLite's own rule
// (letter case ignored in ASCII only, whatever the locale), or 0. SQLite matched the select's
// names to the table's columns that way and reports the table's spelling (say "TITLE").
int playerColumnPlace(const QString &name)
{
    const auto asciiLower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    for (size_t place = 0; place < PlayerColumns.size(); ++place) {
        const QLatin1String candidate(PlayerColumns[place].name);
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < name.size(); ++i)
            same = asciiLower(name[i].unicode()) == asciiLower(char16_t(candidate[i].unicode()));
        if (same)
            return int(place) + 1;
    }
    return 0;
}

// The players phase's row rule. Result columns are found among PlayerColumns by name; a name that
// is not there maps to place 0, which the bind rejects. The places are the same for every row of
// one select, so they are looked up once. The starting values are the phase's fixed values, which
// the insert writes itself.
class PlayerRowRule
{
public:
    bool operator()(RowCopy &row)
    {
        if (m_places.empty()) {
            for (int column = 0; column < row.columnCount(); ++column)
                m_places.push_back(playerColumnPlace(row.columnName(column)));
        }
        for (size_t column = 0; column < m_places.size(); ++column)
            row.bindColumn(m_places[column], int(column));
        return true;
    }

private:
    std::vector<int> m_places; // parameter of each result column
};

CopyPhase playersPhase()
{
    std::vector<const char *> startingValues;
    for (const PlayerColumn &column : PlayerColumns)
        startingValues.push_back(column.startingValue);
    return {QStringLiteral("Players"),
            names(true),
            QStringLiteral("Players"),
            {"player", "players", "repeated names"},
            names(false),
            1,
            PlayerRowRule(),
            startingValues};
}

} // namespace

QString playersTableStatement()
{
    QStringList columns = names(false);
    columns.first() += QStringLiteral(" TEXT PRIMARY KEY");
    for (qsizetype i = 1; i < columns.size(); ++i)
        columns[i] += QStringLiteral(" TEXT");
    return QStringLiteral("CREATE TABLE Players (") + columns.join(QStringLiteral(", ")) + u')';
}

QString playersSelectStatement()
{
    return selectStatement(playersPhase());
}

QString playersInsertStatement()
{
    return insertStatement(QStringLiteral("Players"), names(false));
}

DbPlan ImportAccounts()
{
    return {QStringLiteral("accounts"),
            {QStringLiteral("CREATE TABLE Admin (Name TEXT PRIMARY KEY, Value TEXT)"),
             playersTableStatement(),
             QStringLiteral("CREATE TABLE House (Name TEXT PRIMARY KEY, Value TEXT)")},
            {{QStringLiteral("House"),
              {QStringLiteral("Name"), QStringLiteral("Value")},
              QStringLiteral("House"),
              {"house value", "house values", "repeated names"},
              {QStringLiteral("Name"), QStringLiteral("Value")}},
             playersPhase()}};
}
