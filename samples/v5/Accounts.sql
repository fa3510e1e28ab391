-- Version 5 Accounts.db: the house values and the player accounts.
CREATE TABLE House (Name TEXT PRIMARY KEY, Value TEXT);
INSERT INTO House VALUES ('Rake', '1520.50'), ('Bank', '100000');

CREATE TABLE Players (Player TEXT PRIMARY KEY, Title, Level, RealName, PasswordHash, Gender,
    Location, Balance, LastReset, Permissions, Tickets, ChipsTransfer, ChipsAccept, Chat,
    ChatColor1, ChatColor2, FirstLogin, LastLogin, Logins, Email, ValCode, Avatar, AvatarFile,
    Custom, Note, ERake, PRake, TFees);
INSERT INTO Players VALUES
    ('Ann', 'Pro', 2, 'Ann Andersen', 'x1', 'F', 'Oslo', 2500, '2024-01-01', '', '', 'Yes', 'Yes',
     'Yes', 'Black', 'White', '2019-05-01', '2024-06-30', 412, 'ann@example.org', '', 3, '', '',
     '', 12.5, 3, 40),
    ('Jürgen', NULL, 1, 'Jürgen Groß', 'x2', 'M', 'Köln', 980, NULL, NULL, NULL, 'No', 'Yes',
     'Yes', NULL, NULL, '2021-02-14', '2024-07-01', 57, NULL, NULL, 0, NULL, NULL, 'slow player',
     0, 0, 0);
