-- Version 5 PlayerNotes.db: what each player noted about another.
CREATE TABLE Notes (Author TEXT, Subject TEXT, Color, Chat, Note, PRIMARY KEY (Author, Subject));
INSERT INTO Notes VALUES
    ('Ann', 'Jürgen', 255, 'Yes', 'Calls every river.'),
    ('Jürgen', 'Ann', 0, 'No', 'Raises from the button.');
