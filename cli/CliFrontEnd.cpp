#include "cli/CliFrontEnd.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/ReplacementFile.h"
#include "core/Shell.h"
#include "core/UserMessages.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"
#include "importrun/ImportRun.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr auto productTitle = "Tablewright 6 Import Utility 6.02";

enum ExitStatus { AllImported = 0, SomeNotImported = 1, UsageError = 2, Stopped = 3, Failed = 4 };
enum class Answer { Ask, Yes, No };

// False when the stream refused the bytes (a pipe whose reader has gone, a full disk); errno
// tells why.
bool writeAll(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

// For standard error, where a failure has nowhere to be reported.
void write(FILE *stream, const QString &text)
{
    writeAll(stream, text);
}

QString outputErrorText(int error)
{
    return QStringLiteral("Cannot write to standard output: ")
           + QString::fromLocal8Bit(std::strerror(error));
}

// Message boxes become lines on standard error ("Title: text"); the summary goes to standard
// output; questions are answered by --yes / --no, or asked when standard input is a terminal.
class TerminalMessages : public UserMessages
{
public:
    explicit TerminalMessages(Answer answer)
        : m_answer(answer)
    {}

    MessageResult showError(const QString &text) override
    {
        box(QStringLiteral("Error"), text);
        return MessageResult::Ok;
    }
    MessageResult askWarning(const QString &text) override
    {
        box(QStringLiteral("Warning"), text);
        return answer();
    }
    MessageResult askConfirmation(const QString &text) override
    {
        box(QStringLiteral("Confirm"), text);
        return answer();
    }
    MessageResult showInformation(const QString &text, const QString &) override
    {
        QString lines = text;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!writeAll(stdout, lines))
            throw EImportError(outputErrorText(errno));
        return MessageResult::Ok;
    }
    void setStatusText(const QString &, bool) override {}
    bool stopRequested() const override { return Platform::stopSignal() != 0; }

    // One line on a terminal, rewritten in place a few times a second; nothing at all otherwise,
    // so that scripts see exactly the messages and the summary.
    void showProgress(const QString &fileName, qint64 done, const char *unit) override
    {
        if (!m_progressOnTerminal || (m_progressShown && m_sinceProgress.elapsed() < 250))
            return;
        write(stderr, QStringLiteral("\r\033[KImporting %1: %2 %3")
                          .arg(fileName, QLocale::system().toString(done), QLatin1String(unit)));
        m_progressShown = true;
        m_sinceProgress.start();
    }
    void clearProgress() override
    {
        if (m_progressShown)
            write(stderr, QStringLiteral("\r\033[K"));
        m_progressShown = false;
    }

private:
    void box(const QString &title, QString text)
    {
        clearProgress();
        text.replace(u'\r', u'\n');
        write(stderr, title + QStringLiteral(": ") + text + u'\n');
    }

    MessageResult answer() const
    {
        Answer answer = m_answer;
        if (answer == Answer::Ask) {
            if (!Platform::isTerminal(stdin))
                return MessageResult::No;
            write(stderr, QStringLiteral("[y/N] "));
            // One line is one answer whatever its length: the rest of a long line must not
            // answer the next question. Input that ends before the line does answers No.
            std::string line;
            char chunk[256];
            while (line.empty() || line.back() != '\n') {
                if (!std::fgets(chunk, sizeof chunk, stdin))
                    return MessageResult::No;
                line += chunk;
            }
            answer = (line[0] == 'y' || line[0] == 'Y') ? Answer::Yes : Answer::No;
        }
        return answer == Answer::Yes ? MessageResult::Yes : MessageResult::No;
    }

    Answer m_answer;
    const bool m_progressOnTerminal = Platform::isTerminal(stderr);
    bool m_progressShown = false;
    QElapsedTimer m_sinceProgress;
};

// The text on standard output; a failure to write it is an error that ends the run.
int writeResult(const QString &text)
{
    if (writeAll(stdout, text))
        return AllImported;
    write(stderr,
          QStringLiteral("tw6import-cli: ") + unhandledErrorText(outputErrorText(errno)) + u'\n');
    return Failed;
}

// The report as text, or as JSON for a FILE ending in ".json". A file is written whole or not at
// all like every file the utility writes; "-" is standard output, and a FIFO, a device or a
// terminal is written into, never replaced. Raises EFileError naming the file when it cannot be
// written.
void writeReport(const QString &path, const ImportReport &report)
{
    // The report is written as it is rendered, piece by piece, wherever it goes.
    const auto render = [&report, &path](const ReportSink &sink) {
        if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            writeReportJson(report, sink);
        else
            writeReportText(report, sink);
    };
    if (path == QLatin1String("-")) {
        render([](QByteArrayView piece) {
            if (std::fwrite(piece.data(), 1, size_t(piece.size()), stdout) != size_t(piece.size()))
                throw EImportError(outputErrorText(errno));
        });
        if (std::fflush(stdout) != 0)
            throw EImportError(outputErrorText(errno));
        return;
    }
    if (Platform::isStreamTarget(path)) {
        Platform::StreamOutput stream(path);
        render([&stream](QByteArrayView piece) { stream.write(piece); });
        return;
    }
    Platform::ReplacementFile target(path);
    Platform::OutputFile &file = target.create();
    render([&file](QByteArrayView piece) { file.write(piece); });
    file.close();
    target.commit();
}

// Why the report may not go to the path, or nothing: it would replace a file of the version 5
// folder (never written) or a file of the version 6 folder that an import writes.
QString refusedReportPath(const QString &path, const QString &v5Text, const QString &v6Text)
{
    if (path == QLatin1String("-") || Platform::isStreamTarget(path))
        return QString();
    const qsizetype delimiter = Platform::lastDelimiter(path);
    const QString folder
        = delimiter < 0 ? QStringLiteral(".") : path.left(std::max<qsizetype>(delimiter, 1));
    const QString name = path.mid(delimiter + 1);
    const QString v5Folder = dropTrailingDelimiter(trimFolderText(v5Text));
    const QString v6Folder = dropTrailingDelimiter(trimFolderText(v6Text));
    if (Platform::sameExistingFolder(folder, v5Folder) || sameFolderText(folder, v5Folder))
        return QStringLiteral("the report file \"%1\" is in the version 5 data folder, which is "
                              "never written")
            .arg(path);
    if (!Platform::sameExistingFolder(folder, v6Folder) && !sameFolderText(folder, v6Folder))
        return QString();
    for (const ImportKindInfo &kind : importKinds()) {
        const QString fileName = QLatin1String(kind.fileName);
        const QString target = Platform::joinPath(v6Folder, fileName);
        // The file itself, its SQLite side files and the run's hidden files beside it.
        const auto is = [&name](const QString &other) {
            return name.compare(other, Qt::CaseInsensitive) == 0;
        };
        if (is(fileName) || is(fileName + QLatin1String(Platform::sqliteSideSuffixes[0]))
            || is(fileName + QLatin1String(Platform::sqliteSideSuffixes[1]))
            || is(fileName + QLatin1String(Platform::sqliteSideSuffixes[2]))
            || name.startsWith(u'.' + fileName + QStringLiteral(".tw6import"), Qt::CaseInsensitive))
            return QStringLiteral("the report file \"%1\" would replace the version 6 file \"%2\"")
                .arg(path, target);
    }
    if (name.compare(Platform::FolderLock::lockFileName(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("the report file \"%1\" would replace the import's lock").arg(path);
    return QString();
}

int usageError(const QString &message)
{
    write(stderr, QStringLiteral("tw6import-cli: %1\nTry 'tw6import-cli --help'.\n").arg(message));
    return UsageError;
}

QString usageText()
{
    QStringList names;
    for (const ImportKindInfo &kind : importKinds())
        names << QLatin1String(kind.name);
    return QStringLiteral(
               "Usage: tw6import-cli [--yes | --no] [--only KINDS] [--report FILE] [--dry-run]\n"
               "                    V5_FOLDER V6_FOLDER\n"
               "       tw6import-cli --help | --version\n"
               "\n"
               "Imports a Tablewright 5 data folder into a Tablewright 6 data folder.\n"
               "\n"
               "  --yes         answer Yes to every question (create folder, overwrite file)\n"
               "  --no          answer No to every question\n"
               "  --only KINDS  comma-separated kinds to import (default: all):\n"
               "                %1\n"
               "  --report FILE write a report of the run to FILE: every row and file read,\n"
               "                written, skipped or left out, and why; as JSON when FILE\n"
               "                ends in .json, as lines of \"key: value\" otherwise; \"-\" is\n"
               "                standard output, a FIFO or a device is written into; never a\n"
               "                file of either data folder\n"
               "  --dry-run     do everything but change the version 6 folder: each file is\n"
               "                built in a temporary folder and removed, nothing is asked\n"
               "                and the version 6 folder need not exist\n"
               "  --help        show this text\n"
               "  --version     show the version\n"
               "\n"
               "Without --yes or --no, questions are asked when standard input is a terminal\n"
               "and answered No otherwise.\n"
               "\n"
               "Exit status: 0 all imported, 1 some kind not imported, 2 usage error,\n"
               "3 stopped before importing, 4 an error ended the import or the report could\n"
               "not be written;\n"
               "130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped the import (the file\n"
               "being written keeps its old content, later kinds are not imported).\n")
        .arg(names.join(QStringLiteral(", ")));
}

// KINDS: comma-separated names, letter case ignored. False on an unknown or empty name.
bool parseKinds(const QString &text, ImportKindSet &kinds, QString &bad)
{
    for (const QString &item : text.split(u',')) {
        const QString name = item.trimmed();
        bool known = false;
        for (const ImportKindInfo &kind : importKinds()) {
            if (name.compare(QLatin1String(kind.name), Qt::CaseInsensitive) == 0) {
                kinds.set(size_t(kind.kind));
                known = true;
            }
        }
        if (!known) {
            bad = item;
            return false;
        }
    }
    return true;
}

} // namespace

int refuseArgument(const QString &shown)
{
    return usageError(
        QStringLiteral("the argument '%1' is not valid text in the system's encoding; it cannot "
                       "be used exactly as typed")
            .arg(shown));
}

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption no(QStringLiteral("no"));
    const QCommandLineOption only(QStringLiteral("only"), QString(), QStringLiteral("KINDS"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption reportFile(QStringLiteral("report"), QString(),
                                        QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    parser.addOptions({yes, no, only, help, version, reportFile, dryRun});
    parser.addPositionalArgument(QStringLiteral("V5_FOLDER"), QString());
    parser.addPositionalArgument(QStringLiteral("V6_FOLDER"), QString());

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return writeResult(usageText());
    if (parser.isSet(version))
        return writeResult(QLatin1String(productTitle) + u'\n');
    if (parser.isSet(yes) && parser.isSet(no))
        return usageError(QStringLiteral("--yes and --no cannot be used together"));
    if (parser.positionalArguments().size() != 2)
        return usageError(QStringLiteral("expected two folders, V5_FOLDER and V6_FOLDER"));
    if (parser.isSet(reportFile) && parser.value(reportFile).isEmpty())
        return usageError(QStringLiteral("--report needs a file name"));
    if (parser.isSet(reportFile)) {
        const QString refused
            = refusedReportPath(parser.value(reportFile), parser.positionalArguments().at(0),
                                parser.positionalArguments().at(1));
        if (!refused.isEmpty())
            return usageError(refused);
    }

    ImportKindSet kinds;
    if (parser.isSet(only)) {
        QString bad;
        if (!parseKinds(parser.value(only), kinds, bad))
            return usageError(QStringLiteral("unknown kind '%1'").arg(bad));
    } else {
        for (const ImportKindInfo &kind : importKinds())
            kinds.set(size_t(kind.kind));
    }

    const Answer answer = parser.isSet(yes)  ? Answer::Yes
                          : parser.isSet(no) ? Answer::No
                                             : Answer::Ask;
    TerminalMessages messages(answer);
    ImportRequest request{parser.positionalArguments().at(0), parser.positionalArguments().at(1),
                          kinds};
    request.dryRun = parser.isSet(dryRun);
    ImportReport report;
    Platform::catchStopSignals();
    int status = Failed;
    try {
        const ImportRunResult result = runImport(request, messages, &report);
        // A stop that came when every kind had ended changed nothing: the outcome is the run's.
        const int signal = Platform::stopSignal();
        if (signal && (result.stopped || !result.importersStarted)) {
            messages.clearProgress();
            write(stderr, QStringLiteral("tw6import-cli: stopped\n"));
            status = 128 + signal;
        } else if (!result.importersStarted) {
            status = Stopped;
        } else {
            status = result.notImported == 0 ? AllImported : SomeNotImported;
        }
    } catch (const std::exception &error) {
        messages.clearProgress();
        write(stderr, QStringLiteral("tw6import-cli: ")
                          + unhandledErrorText(QString::fromUtf8(error.what())) + u'\n');
    }
    // The report tells how the run went whatever the end; it changes the status only when it
    // cannot be written, and never hides a stop.
    if (parser.isSet(reportFile)) {
        try {
            writeReport(parser.value(reportFile), report);
        } catch (const std::exception &error) {
            write(stderr, QStringLiteral("tw6import-cli: ")
                              + unhandledErrorText(QString::fromUtf8(error.what())) + u'\n');
            if (status < 128)
                status = Failed;
        }
    }
    return status;
}
