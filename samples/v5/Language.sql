-- Version 5 Language.db: one text per property.
CREATE TABLE Language (Property TEXT PRIMARY KEY, Value TEXT);
INSERT INTO Language VALUES
    ('LobbyCaption', 'Lobby'),
    ('FilerSitnGo', 'Sit & Go'),      -- misspelt in version 5: becomes FilterSitnGo
    ('HHEndSteet6', 'River'),         -- becomes HHEndStreet6
    ('ChipsNone', 'No chips'),        -- dropped in version 6
    ('TableCaption', 'Table %s');
