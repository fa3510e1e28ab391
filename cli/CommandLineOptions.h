#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <span>

// One option of the command line: its name, and whether it takes a value ("--only KINDS").
struct OptionSpec
{
    const char *name;
    bool takesValue = false;
};

// What the arguments say: the options given, by their full names (the last value of each), and
// the other arguments in their order.
struct ParsedArguments
{
    QHash<QString, QString> options;
    QStringList positional;

    bool isSet(const char *name) const { return options.contains(QLatin1String(name)); }
    QString value(const char *name) const { return options.value(QLatin1String(name)); }
};

// Reads the arguments the way GNU getopt_long_only does, so that they mean what they would to any
// such program: "--name", "--name=value" and "--name value", with one dash as well as two; a name
// shortened to a prefix that only one option starts with (a whole name wins over longer ones);
// "--" ends the options, and every other argument is positional wherever it stands. Returns the
// error in getopt's words, quoting the option as typed ("unrecognized option '--verison'"), or
// empty text.
QString parseArguments(const QStringList &arguments,
                       std::span<const OptionSpec> options,
                       ParsedArguments &parsed);
