#pragma once

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Runs tw6import-cli (or any command) to its end, with no terminal on standard input.
struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

// Runs in the test's working directory and environment unless others are given.
inline CliRun runCommand(const QString &program,
                         const QStringList &arguments,
                         const QString &workingDirectory = {},
                         const QProcessEnvironment &environment
                         = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice()); // not a terminal: questions get No
    process.start();
    if (!process.waitForFinished(120000))
        return {-1, {}, QStringLiteral("did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

inline CliRun runCli(const QStringList &arguments,
                     const QString &workingDirectory = {},
                     const QProcessEnvironment &environment
                     = QProcessEnvironment::systemEnvironment())
{
    return runCommand(QStringLiteral(CLI_EXECUTABLE), arguments, workingDirectory, environment);
}

// Builds the sample version 5 folder of the repository at the path.
inline bool makeSampleFolder(const QString &path)
{
    const CliRun made
        = runCommand(QStringLiteral("bash"), {QStringLiteral(SAMPLES_DIR "/make-v5-folder"), path});
    if (made.status != 0)
        qWarning("make-v5-folder: %s", qPrintable(made.err));
    return made.status == 0;
}

// Every entry of a folder (hidden ones too) with the bytes of each file: equal snapshots mean
// nothing was changed, added or left behind.
inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(entry.filePath());
        entries[entry.fileName()] = entry.isFile() && file.open(QIODevice::ReadOnly)
                                        ? file.readAll()
                                        : QByteArray("<not a file>");
    }
    return entries;
}
