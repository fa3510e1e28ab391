#include "cli/MessageLines.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qsizetype continuationIndent = 2;

} // namespace

QString messageLines(const QString &program, const QString &text, qsizetype width)
{
    const QString prefix = program + QStringLiteral(": ");
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        QString rest = line;
        QString indent;
        while (prefix.size() + indent.size() + rest.size() > width) {
            // The last space that leaves the words before it within the line; else the first one
            // after them, which ends a word longer than the line.
            const qsizetype room = std::max<qsizetype>(1, width - prefix.size() - indent.size());
            qsizetype space = rest.lastIndexOf(u' ', room);
            if (space <= 0)
                space = rest.indexOf(u' ', room);
            if (space <= 0)
                break;
            lines << prefix + indent + rest.left(space);
            rest = rest.mid(space + 1);
            indent = QString(continuationIndent, u' ');
        }
        lines << prefix + indent + rest;
    }
    return lines.join(u'\n');
}
