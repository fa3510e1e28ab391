#include "cli/CliFrontEnd.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/Program.h"
#include "core/Shell.h"
#include "core/UserMessages.h"
#include "report/ReportWriter.h"
#include "report/RunReport.h"
#include "importrun/ImportProgress.h"
#include "importrun/ImportRun.h"
#include "importrun/ReportFile.h"
#include "importrun/RunSummary.h"

#include <QCommandLineParser>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

constexpr auto programName = "tw6import-cli";
constexpr auto packageName = Program::name;
constexpr auto versionNumber = Program::version;

enum ExitStatus { AllImported = 0, SomeNotImported = 1, UsageError = 2, Stopped = 3, Failed = 4 };
enum class Answer { Ask, Yes, No };

// False when the stream refused the bytes (a pipe whose reader has gone, a full disk); errno
// tells why.
bool writeAll(FILE *stream, const QString &text)
{
    return Platform::writeText(stream, text);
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

// "tw6import-cli: message", the way a program reports on standard error.
void writeMessage(const QString &message)
{
    write(stderr, QLatin1String(programName) + QStringLiteral(": ") + message + u'\n');
}

// Escape codes mean nothing to a terminal whose TERM is dumb (an editor's shell buffer) or unset
// (a Windows console, a service's log).
bool terminalTakesEscapeCodes()
{
    const QString term = qEnvironmentVariable("TERM");
    return !term.isEmpty() && term != QStringLiteral("dumb");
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
    // The summary comes once every import is done: a standard output that refuses it is reported,
    // and the exit status stays the one the imports earned.
    MessageResult showInformation(const QString &text, const QString &) override
    {
        QString lines = text;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!writeAll(stdout, lines))
            writeMessage(unhandledErrorText(outputErrorText(errno)));
        return MessageResult::Ok;
    }
    void setStatusText(const QString &, bool) override {}
    bool stopRequested() const override { return Platform::stopSignal() != 0; }

    // One line on a terminal, rewritten in place a few times a second; nothing at all otherwise,
    // so that scripts see exactly the messages and the summary.
    void startKind(const QString &fileName, int number, int count) override
    {
        m_progress.startKind(fileName, number, count);
        drawProgress();
    }
    void showProgress(qint64 done, qint64 total, ProgressUnit unit) override
    {
        if (m_progress.update(done, total, unit))
            drawProgress();
    }
    void clearProgress() override
    {
        if (m_progressShown)
            write(stderr, m_escapeCodes ? QStringLiteral("\r\033[K")
                                        : u'\r' + QString(m_progressWidth, u' ') + u'\r');
        m_progressShown = false;
        m_progressWidth = 0;
    }

private:
    void drawProgress()
    {
        if (!m_progressOnTerminal)
            return;
        const QString line = m_progress.terminalLine();
        // Without escape codes, spaces cover what a longer line before left.
        write(stderr, m_escapeCodes ? QStringLiteral("\r\033[K") + line
                                    : u'\r' + line.leftJustified(m_progressWidth));
        m_progressWidth = std::max(m_progressWidth, line.size());
        m_progressShown = true;
    }

    // "Title: text"; a text of several lines names the program first, so that its later lines are
    // not taken for another program's in a log.
    void box(const QString &title, QString text)
    {
        clearProgress();
        text.replace(u'\r', u'\n');
        const QString message = title + QStringLiteral(": ") + text;
        if (text.contains(u'\n'))
            writeMessage(message);
        else
            write(stderr, message + u'\n');
    }

    MessageResult answer() const
    {
        Answer answer = m_answer;
        if (answer == Answer::Ask) {
            if (!Platform::isTerminal(stdin)) {
                write(stderr, QStringLiteral("(no terminal: answered No)\n"));
                return MessageResult::No;
            }
            write(stderr, QStringLiteral("[y/N] "));
            // One line is one answer whatever its length: the rest of a long line must not
            // answer the next question. Input that ends before the line does answers No.
            std::string line;
            char chunk[256];
            while (line.empty() || line.back() != '\n') {
                // After an end of input (Ctrl-D) there is nothing to wait for.
                if ((line.empty() && !std::feof(stdin) && !Platform::waitForInput(stdin))
                    || !std::fgets(chunk, sizeof chunk, stdin)) {
                    // Ctrl-D or Ctrl-C: what comes next starts a line of its own.
                    write(stderr, QStringLiteral("\n"));
                    return MessageResult::No;
                }
                line += chunk;
            }
            answer = (line[0] == 'y' || line[0] == 'Y') ? Answer::Yes : Answer::No;
        }
        return answer == Answer::Yes ? MessageResult::Yes : MessageResult::No;
    }

    Answer m_answer;
    const bool m_progressOnTerminal = Platform::isTerminal(stderr);
    const bool m_escapeCodes = terminalTakesEscapeCodes();
    bool m_progressShown = false;
    qsizetype m_progressWidth = 0; // of the longest progress line since the last wipe
    ImportProgress m_progress;
};

// The text on standard output; a failure to write it is an error that ends the run.
int writeResult(const QString &text)
{
    if (writeAll(stdout, text))
        return AllImported;
    writeMessage(unhandledErrorText(outputErrorText(errno)));
    return Failed;
}

int usageError(const QString &message)
{
    write(stderr, QStringLiteral("tw6import-cli: %1\nTry 'tw6import-cli --help'.\n").arg(message));
    return UsageError;
}

// The kinds' names, comma-separated, from the column given on, as many to a line as fit in 79
// columns; later lines start at the indent.
QString kindNames(qsizetype column, qsizetype indent)
{
    QString text;
    for (const KindSpec &kind : importKinds) {
        const QString name = QLatin1String(kind.name) + (&kind == &importKinds.back() ? "" : ",");
        if (!text.isEmpty() && column + 1 + name.size() > 79) {
            text += u'\n' + QString(indent, u' ');
            column = indent;
        } else if (!text.isEmpty()) {
            text += u' ';
            ++column;
        }
        text += name;
        column += name.size();
    }
    return text;
}

// How a run is stopped and the exit statuses that tells, the system's way; every line within 80
// columns.
QString stopText()
{
    if (Platform::windowsCommandLine)
        return QStringLiteral(
            "not be written; 130 when Ctrl+C, 143 when Ctrl+Break stopped the import,\n"
            "129 when the console window was closed (the file being written keeps its\n"
            "old content, later kinds are not imported). A summary that standard output\n"
            "refuses is reported and leaves the status as the imports earned it.\n");
    return QStringLiteral(
        "not be written; 130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped the\n"
        "import (the file being written keeps its old content, later kinds are not\n"
        "imported). A summary that standard output refuses is reported and leaves\n"
        "the status as the imports earned it.\n");
}

// Every line within 80 columns.
QString usageText()
{
    const QString help = QLatin1String(Platform::windowsCommandLine ? "--help | /?" : "--help");
    return QStringLiteral(
               "Usage: tw6import-cli [--yes | --no] [--only KINDS] [--report FILE] [--dry-run]\n"
               "                     V5_FOLDER V6_FOLDER\n"
               "       tw6import-cli %2 | --version\n"
               "\n"
               "Imports a Tablewright 5 data folder into a Tablewright 6 data folder.\n"
               "\n"
               "  --yes          answer Yes to every question (create folder, overwrite file)\n"
               "  --no           answer No to every question\n"
               "  --only KINDS   comma-separated kinds to import, letter case ignored\n"
               "                 (default: all): %1\n"
               "  --report FILE  write a report of the run to FILE: every row and file read,\n"
               "                 written, skipped or left out, and why; as JSON when FILE\n"
               "                 ends in .json, as lines of \"file: key: value\" otherwise;\n"
               "                 \"-\" is standard output, a FIFO, a character device or a\n"
               "                 terminal is written into; never a block device or a file\n"
               "                 of either data folder. A file is made before the run\n"
               "                 starts and says INCOMPLETE until the report replaces it\n"
               "  --dry-run      do everything but change the version 6 folder: the same\n"
               "                 checks and questions (answered the same way), each file\n"
               "                 built in a temporary folder and removed, the same summary\n"
               "                 and exit status\n"
               "  %3show this text\n"
               "  --version      show the version\n"
               "\n"
               "The summary, a line per kind, goes to standard output, whatever ended the\n"
               "run: a kind imported with rows skipped or characters replaced says so on its\n"
               "line (--report tells which), a stop adds a first line, and the kinds a stop\n"
               "or an error kept from arriving say so. Messages go to standard error; there,\n"
               "on a terminal, one line shows the kind under way (\"kind 3 of 8\"), how far\n"
               "it has come of how much, and after a few seconds the time left. Without\n"
               "--yes or --no, questions are asked when standard input is a terminal;\n"
               "otherwise each is answered No, and the line after it says so:\n"
               "\"(no terminal: answered No)\".\n"
               "\n"
               "Exit status: 0 all imported, 1 some kind not imported, 2 usage error,\n"
               "3 stopped before importing, 4 an error ended the import or the report could\n"
               "%4")
        .arg(kindNames(33, 17), help, (help + u' ').leftJustified(15), stopText());
}

// No Windows path holds a quotation mark: one that does was typed as "C:\Data\", whose backslash
// and closing quote the C runtime reads as a quotation mark, taking what follows into the same
// argument. The message for the first such path, or nothing.
QString quotedPath(const QStringList &paths)
{
    if (!Platform::windowsCommandLine)
        return QString();
    for (const QString &path : paths) {
        if (path.contains(u'"'))
            return QStringLiteral("the argument '%1' holds a quotation mark, which no path can: "
                                  "Windows reads \\\" as one. Drop the backslash before the "
                                  "closing quote (\"C:\\Data\" rather than \"C:\\Data\\\")")
                .arg(path);
    }
    return QString();
}

// KINDS: comma-separated names, letter case ignored. False on an unknown or empty name.
bool parseKinds(const QString &text, ImportKindSet &kinds, QString &bad)
{
    for (const QString &item : text.split(u',')) {
        const KindSpec *kind = kindNamed(item.trimmed());
        if (!kind) {
            bad = item;
            return false;
        }
        kinds.set(kindIndex(*kind));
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

    if (Platform::windowsCommandLine && arguments.contains(QStringLiteral("/?")))
        return writeResult(usageText());
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return writeResult(usageText());
    if (parser.isSet(version))
        return writeResult(QStringLiteral("%1 (%2) %3\n")
                               .arg(QLatin1String(programName), QLatin1String(packageName),
                                    QLatin1String(versionNumber)));
    if (parser.isSet(yes) && parser.isSet(no))
        return usageError(QStringLiteral("--yes and --no cannot be used together"));
    const QString quoted = quotedPath(parser.positionalArguments() << parser.value(reportFile));
    if (!quoted.isEmpty())
        return usageError(quoted);
    if (parser.positionalArguments().size() != 2)
        return usageError(QStringLiteral("expected two folders, V5_FOLDER and V6_FOLDER"));
    if (parser.isSet(reportFile) && parser.value(reportFile).isEmpty())
        return usageError(QStringLiteral("--report needs a file name"));

    ImportKindSet kinds;
    if (parser.isSet(only)) {
        QString bad;
        if (!parseKinds(parser.value(only), kinds, bad))
            return usageError(QStringLiteral("unknown kind '%1'").arg(bad));
    } else {
        kinds.set();
    }

    const Answer answer = parser.isSet(yes)  ? Answer::Yes
                          : parser.isSet(no) ? Answer::No
                                             : Answer::Ask;
    TerminalMessages messages(answer);
    ImportRequest request{parser.positionalArguments().at(0), parser.positionalArguments().at(1),
                          kinds};
    request.dryRun = parser.isSet(dryRun);
    // The report's place is settled, and a file there made, before the run does anything: an
    // earlier run's report never outlives this run's start.
    std::optional<ReportFile> reportTo;
    if (parser.isSet(reportFile) && parser.value(reportFile) != QLatin1String("-")) {
        reportTo.emplace(parser.value(reportFile), request.v5FolderText, request.v6FolderText,
                         request.dryRun);
        if (const QString refused = reportTo->start(); !refused.isEmpty())
            return usageError(refused);
        request.checkVersion6Folder = [&reportTo](const QString &v6Folder) {
            return reportTo->refusalIn(v6Folder);
        };
    }
    ImportReport report;
    Platform::catchStopSignals();
    int status = Failed;
    try {
        runImport(request, messages, report);
        if (!report.refusal.isEmpty())
            return usageError(report.refusal);
        // A stop that came when every kind had ended changed nothing: the outcome is the run's.
        const bool beforeImporting = report.ended == RunEnd::FolderCheck;
        const int signal = Platform::stopSignal();
        if (signal && (report.ended == RunEnd::Stopped || beforeImporting)) {
            messages.clearProgress();
            writeMessage(QStringLiteral("stopped"));
            status = 128 + signal;
        } else if (beforeImporting) {
            status = Stopped;
        } else {
            status = kindsNotImported(report) == 0 ? AllImported : SomeNotImported;
        }
    } catch (const std::exception &error) {
        messages.clearProgress();
        const QString where = errorEndText(report);
        writeMessage(unhandledErrorText(QString::fromUtf8(error.what()))
                     + (where.isEmpty() ? QString() : u'\n' + where));
        // What arrived before the error, and what did not, as after any other end.
        if (!report.kinds.empty())
            messages.showInformation(runSummary(report), QString());
    }
    // The report tells how the run went whatever the end; it changes the status only when it
    // cannot be written, and never hides a stop.
    if (parser.isSet(reportFile)) {
        try {
            if (parser.value(reportFile) == QLatin1String("-")) {
                renderReport(QString(), report, [](QByteArrayView piece) {
                    if (!Platform::writeUtf8(stdout, piece))
                        throw EImportError(outputErrorText(errno));
                });
                if (std::fflush(stdout) != 0)
                    throw EImportError(outputErrorText(errno));
            } else {
                reportTo->finish(report);
            }
        } catch (const std::exception &error) {
            writeMessage(unhandledErrorText(QString::fromUtf8(error.what())));
            if (status < 128)
                status = Failed;
        }
    }
    return status;
}
