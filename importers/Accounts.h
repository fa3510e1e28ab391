#pragma once

#include <QString>

class UserMessages;
struct KindResult;

// Accounts.db: the house values unchanged, and every player with the eight columns that are new in
// version 6 at their starting values.
bool ImportAccounts(const QString &sourceFolder,
                    const QString &destFolder,
                    UserMessages &messages,
                    KindResult *result = nullptr,
                    const QString &dryRunFolder = QString());

// The three players statements, built from the column list.
QString playersTableStatement();
QString playersSelectStatement();
QString playersInsertStatement();
