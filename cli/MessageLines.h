#pragma once

#include <QString>

// A message as standard error shows it, the way a program reports there: every line begins with
// the program's name and ": ", so that none is taken for another program's in a log, and a line
// longer than width columns (80 by default, a narrower terminal's width) is broken between words,
// its later lines indented by two columns, so that no terminal breaks a word. A word longer than a
// line (a path) stands on a line of its own, whole. Every character stays, but the one space at
// each break. Lines are joined by LF, without one at the end.
QString messageLines(const QString &program, const QString &text, qsizetype width = 80);
