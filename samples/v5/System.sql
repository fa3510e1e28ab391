-- Version 5 System.db: one table of named settings.
CREATE TABLE Settings (Property TEXT PRIMARY KEY, Value TEXT);
INSERT INTO Settings VALUES
    ('ServerName', 'Quillmoor Card Room'),
    ('AdminPort', '8001'),            -- version 6 manages its ports itself: left out
    ('AdminPort2', '8002'),
    ('MainWidth', '1024'),            -- left out
    ('MaxPlayers', 500),
    ('Motd', 'Willkommen – bienvenue');
