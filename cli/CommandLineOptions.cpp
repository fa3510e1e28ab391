/*
 * Sorts the arguments, in one pass from left to right, into options and positional ones, and stops
 * at the first it cannot accept. A typed option name is looked up in the caller's table and its
 * value is stored under the full name found there, so a shortened spelling and the whole one share
 * an entry. What was read before an error stays in the result, so the returned text has to be
 * checked first.
 */
#include "cli/CommandLineOptions.h"

namespace {

// The options a typed name stands for: the one it names whole, else every one it begins.
QList<const OptionSpec *> optionsNamed(const QString &name, std::span<const OptionSpec> options)
{
    QList<const OptionSpec *> found;
    for (const OptionSpec &option : options) {
        const QLatin1String full(option.name);
        // Returning here drops longer names already found, so the order of the table does not
        // matter.
        if (name == full)
            return {&option};
        if (full.startsWith(name))
            found << &option;
    }
    return found;
}

} // namespace

QString parseArguments(const QStringList &arguments,
                       std::span<const OptionSpec> options,
                       ParsedArguments &parsed)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--")) {
            parsed.positional += arguments.mid(i + 1);
            break;
        }
        // A lone "-" stands for standard input or output in most programs: never an option.
        if (!argument.startsWith(u'-') || argument.size() == 1) {
            parsed.positional << argument;
            continue;
        }
        const QString dashes
            = argument.startsWith(QLatin1String("--")) ? QStringLiteral("--") : QStringLiteral("-");
        const QString typed = argument.mid(dashes.size());
        // The first equals sign splits: "only=a=b" has it at 4, which gives the name "only" and
        // the value "a=b".
        const qsizetype equals = typed.indexOf(u'=');
        const QString name = equals < 0 ? typed : typed.left(equals);
        // An empty name, as in "--=x", would begin every option and look ambiguous; it is reported
        // as unrecognized instead.
        const QList<const OptionSpec *> found
            = name.isEmpty() ? QList<const OptionSpec *>() : optionsNamed(name, options);
        if (found.isEmpty())
            return QStringLiteral("unrecognized option '%1'").arg(argument);
        if (found.size() > 1) {
            QString possibilities;
            for (const OptionSpec *option : found)
                possibilities += QStringLiteral(" '%1%2'").arg(dashes, QLatin1String(option->name));
            return QStringLiteral("option '%1' is ambiguous; possibilities:%2")
                .arg(argument, possibilities);
        }
        const OptionSpec &option = *found.first();
        const QString shown = dashes + QLatin1String(option.name);
        QString value;
        if (!option.takesValue && equals >= 0)
            return QStringLiteral("option '%1' doesn't allow an argument").arg(shown);
        if (option.takesValue && equals >= 0) {
            value = typed.mid(equals + 1);
        } else if (option.takesValue) {
            // As getopt does: the next argument is the value, whatever it looks like.
            if (i + 1 == arguments.size())
                return QStringLiteral("option '%1' requires an argument").arg(shown);
            // Moving i on keeps the loop from reading the value again: in "--report -- a" the "--"
            // is the value and ends nothing.
            value = arguments[++i];
        }
        parsed.options.insert(QLatin1String(option.name), value);
    }
    return QString();
}
