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

// Standard error of tw6import-cli with each message line whole again: the program breaks lines
// longer than 80 columns between words, and each break (a line end, the program's name and two
// spaces) goes back to the one space it took. What a message says is checked on this, its layout
// on the text as written.
inline QString unwrapped(QString err)
{
    return err.replace(QStringLiteral("\ntw6import-cli:   "), QStringLiteral(" "));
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

// Runs tw6import-cli; its err is unwrapped(): what the messages say, whatever the length of the
// paths in them. Their layout is checked on runCommand's text.
inline CliRun runCli(const QStringList &arguments,
                     const QString &workingDirectory = {},
                     const QProcessEnvironment &environment
                     = QProcessEnvironment::systemEnvironment())
{
    CliRun run
        = runCommand(QStringLiteral(CLI_EXECUTABLE), arguments, workingDirectory, environment);
    run.err = unwrapped(run.err);
    return run;
}

// Copies the files of a folder that the build made: a cross build's tests run where there is no
// bash to run the scripts that make version 5 folders.
inline bool copyFolderFiles(const QString &from, const QString &to)
{
    const QDir made(from);
    bool copied = QDir().mkpath(to) && !made.isEmpty();
    for (const QString &name : made.entryList(QDir::Files))
        copied = copied && QFile::copy(made.filePath(name), QDir(to).filePath(name));
    return copied;
}

// Runs one of the repository's bash scripts that write a version 5 folder.
inline bool runFolderScript(const QString &script, const QStringList &arguments)
{
    const CliRun made = runCommand(QStringLiteral("bash"), QStringList(script) + arguments);
    if (made.status != 0)
        qWarning("%s: %s", qPrintable(script), qPrintable(made.err));
    return made.status == 0;
}

// Builds the sample version 5 folder of the repository at the path.
inline bool makeSampleFolder(const QString &path)
{
#ifdef SAMPLE_FOLDER_MADE
    return copyFolderFiles(QStringLiteral(SAMPLE_FOLDER_MADE), path);
#else
    return runFolderScript(QStringLiteral(SAMPLES_DIR "/make-v5-folder"), {path});
#endif
}

// The benchmark's version 5 folder at scale 1 (about 85 MB): an import that takes a while.
inline bool makeBenchFolder(const QString &path)
{
#ifdef BENCH_FOLDER_MADE
    return copyFolderFiles(QStringLiteral(BENCH_FOLDER_MADE), path);
#else
    return runFolderScript(QStringLiteral(SAMPLES_DIR "/../bench/generate"),
                           {QStringLiteral("1"), path});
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
