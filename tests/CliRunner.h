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

// The text a program wrote. On Windows the programs write CR LF line ends, as the C runtime's text
// mode does on every Windows console program's standard output and error: each line is checked
// for it here, and read with LF alone, so that one table of expected texts serves both systems.
inline QString programText(QByteArray bytes)
{
#ifdef Q_OS_WIN
    const qsizetype lineFeeds = bytes.count('\n');
    const qsizetype lineEnds = bytes.count("\r\n");
    bytes.replace("\r\n", "\n");
    if (lineEnds != lineFeeds)
        return QStringLiteral("<a line ends without CR> ") + QString::fromUtf8(bytes);
#endif
    return QString::fromUtf8(bytes);
}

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
            programText(process.readAllStandardOutput()),
            programText(process.readAllStandardError())};
}

inline CliRun runCli(const QStringList &arguments,
                     const QString &workingDirectory = {},
                     const QProcessEnvironment &environment
                     = QProcessEnvironment::systemEnvironment())
{
    return runCommand(QStringLiteral(CLI_EXECUTABLE), arguments, workingDirectory, environment);
}

// Builds the sample version 5 folder of the repository at the path. A cross build copies the one
// its build made, since there is no bash where its tests run.
inline bool makeSampleFolder(const QString &path)
{
#ifdef SAMPLE_FOLDER_MADE
    const QDir made(QStringLiteral(SAMPLE_FOLDER_MADE));
    bool copied = QDir().mkpath(path) && !made.isEmpty();
    for (const QString &name : made.entryList(QDir::Files))
        copied = copied && QFile::copy(made.filePath(name), QDir(path).filePath(name));
    return copied;
#else
    const CliRun made
        = runCommand(QStringLiteral("bash"), {QStringLiteral(SAMPLES_DIR "/make-v5-folder"), path});
    if (made.status != 0)
        qWarning("make-v5-folder: %s", qPrintable(made.err));
    return made.status == 0;
#endif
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
