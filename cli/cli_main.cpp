#include "cli/CliFrontEnd.h"

#include "core/Shell.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A reader that leaves the pipe early (| head) gets a reported write error, not a silent end.
    Platform::ignoreBrokenPipe();
    QStringList arguments;
    QString refused;
    if (!Platform::commandLineArguments(argc, argv, arguments, refused))
        return refuseArgument(refused);
    return runCommandLine(arguments);
}
