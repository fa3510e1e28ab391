#include "cli/CliFrontEnd.h"

#include "cli/CommandLineOptions.h"
#include "cli/MessageLines.h"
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

// 5 replaces 0 alone: each of the others, and a stop, tells of more than data left behind.
enum ExitStatus {
    AllImported = 0,
    SomeNotImported = 1,
    UsageError = 2,
    Stopped = 3,
    Failed = 4,
    DataLost = 5, // every chosen kind imported, but some of the data not as it was read
};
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
// Lines fit 80 columns, or a narrower terminal's width as it is now, so that no word is broken.
QString messageText(const QString &message)
{
    const int columns = Platform::terminalColumns(stderr);
    return messageLines(QLatin1String(programName), message,
                        columns > 0 && columns < 80 ? columns : 80);
}

void writeMessage(const QString &message)
{
    write(stderr, messageText(message) + u'\n');
}

// Escape codes mean nothing to a terminal whose TERM is dumb (an editor's shell buffer) or unset
// (a Windows console, a service's log).
bool terminalTakesEscapeCodes()
{
    const QString term = qEnvironmentVariable("TERM");
    return !term.isEmpty() && term != QStringLiteral("dumb");
}

// Message boxes become messages on standard error ("Title: text"); the summary goes to standard
// output, after a line on standard error for each kind that lost something on the way; questions
// are answered by --yes / --no, or asked when standard input is a terminal.
class TerminalMessages : public UserMessages
{
public:
    // report: the run's, which says whether it is a dry run; listedIn: where the facts of what did
    // not arrive can be read, said after each warning.
    TerminalMessages(Answer answer, const ImportReport &report, const QString &listedIn)
        : m_answer(answer)
        , m_report(report)
        , m_listedIn(listedIn)
    {}

    MessageResult showError(const QString &text) override
    {
        wipeProgress();
        writeMessage(boxText(QStringLiteral("Error"), text));
        return MessageResult::Ok;
    }
    MessageResult askWarning(const QString &text) override
    {
        const ImportProgress::OperatorWait waiting(m_progress);
        return ask(QStringLiteral("Warning"), text);
    }
    MessageResult askConfirmation(const QString &text) override
    {
        const ImportProgress::OperatorWait waiting(m_progress);
        return ask(QStringLiteral("Confirm"), text);
    }
    // The summary comes once every import is done: a standard output that refuses it is reported,
    // and the exit status stays the one the imports earned.
    MessageResult showInformation(const QString &text, const QString &) override
    {
        warnOfLosses();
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
    void startRun(const std::vector<PlannedKind> &kinds) override { m_progress.startRun(kinds); }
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
        m_progress.endKind();
        wipeProgress();
    }

private:
    void wipeProgress()
    {
        if (m_progressShown) {
            // The terminal's width now: the operator may have narrowed it since.
            const qsizetype room = ImportProgress::lineRoom(Platform::terminalColumns(stderr));
            write(stderr, m_escapeCodes
                              ? QStringLiteral("\r\033[K")
                              : u'\r' + QString(std::min(m_progressWidth, room), u' ') + u'\r');
        }
        m_progressShown = false;
        m_progressWidth = 0;
    }

    void drawProgress()
    {
        if (!m_progressOnTerminal)
            return;
        // A line that wrapped could not be rewritten in place: it fits the width the terminal
        // has now, read afresh each time, since the operator may resize it at any moment.
        const qsizetype room = ImportProgress::lineRoom(Platform::terminalColumns(stderr));
        const QString line = m_progress.terminalLine(room);
        // Without escape codes, spaces cover what a longer line before left.
        write(stderr, m_escapeCodes ? QStringLiteral("\r\033[K") + line
                                    : u'\r' + line.leftJustified(std::min(m_progressWidth, room)));
        m_progressWidth = std::max(m_progressWidth, line.size());
        m_progressShown = true;
    }

    static QString boxText(const QString &title, QString text)
    {
        return title + QStringLiteral(": ") + text.replace(u'\r', u'\n');
    }

    // A script that reads only standard error, or the exit status, learns of data left behind
    // too: a line for each kind that lost some, ahead of the summary that says it again.
    void warnOfLosses() const
    {
        for (const KindReport &kind : m_report.kinds) {
            const QStringList lost = kindLosses(kind, m_report.dryRun);
            if (!lost.isEmpty())
                writeMessage(QLatin1String(kind.words.subject) + QStringLiteral(": ")
                             + lost.join(QStringLiteral(", ")) + QStringLiteral("; ") + m_listedIn);
        }
    }

    // The question, then the answer: given by --yes or --no, typed on the terminal, or No where
    // no one can type it. A dry run's questions say that the answer changes nothing; the report
    // keeps the real run's words.
    MessageResult ask(const QString &title, const QString &text)
    {
        wipeProgress();
        const QString question
            = (m_report.dryRun ? QStringLiteral("(dry run: nothing is changed) ") : QString())
              + boxText(title, text);
        if (m_answer != Answer::Ask) {
            writeMessage(question);
            return m_answer == Answer::Yes ? MessageResult::Yes : MessageResult::No;
        }
        if (!Platform::isTerminal(stdin)) {
            writeMessage(question);
            writeMessage(QStringLiteral("(no terminal: answered No)"));
            return MessageResult::No;
        }
        // The prompt ends the question's last line, where the answer is typed.
        write(stderr, messageText(question + QStringLiteral(" [y/N]")) + u' ');
        // One line is one answer whatever its length: the rest of a long line must not answer the
        // next question. Input that ends before the line does answers No.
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
        return line[0] == 'y' || line[0] == 'Y' ? MessageResult::Yes : MessageResult::No;
    }

    const Answer m_answer;
    const ImportReport &m_report;
    const QString m_listedIn;
    const bool m_progressOnTerminal = Platform::isTerminal(stderr);
    // A console that shows them as text would also count them in the line's width.
    const bool m_escapeCodes
        = terminalTakesEscapeCodes() && Platform::escapeCodesTakeEffect(stderr);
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
    writeMessage(message + QStringLiteral("\nTry 'tw6import-cli --help'."));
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
            "  130  Ctrl+C stopped the import; 143 Ctrl+Break; 129 the console window was\n"
            "       closed (the file being written keeps its old content, later kinds are\n"
            "       not imported)\n");
    return QStringLiteral(
        "  130  SIGINT stopped the import; 143 SIGTERM; 129 SIGHUP (the file being\n"
        "       written keeps its old content, later kinds are not imported)\n");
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
               "Options may be shortened to a prefix that names one of them (--rep FILE,\n"
               "--dry), and written with one dash (-yes); \"--\" ends them.\n"
               "\n"
               "The summary, a line per kind, goes to standard output, whatever ended the\n"
               "run: a kind imported with rows skipped or characters replaced says so on its\n"
               "line (--report tells which), a stop adds a first line, and the kinds a stop\n"
               "or an error kept from arriving say so. Messages go to standard error; there,\n"
               "on a terminal, one line shows the kind under way (\"kind 3 of 8\"), how far\n"
               "it has come of how much, the share done of all the kinds and, after a few\n"
               "seconds, the time left for them. Without --yes or --no, questions are asked\n"
               "when standard input is a terminal; otherwise each is answered No, and the\n"
               "line after it says so: \"(no terminal: answered No)\". Every line of a\n"
               "message there starts with \"tw6import-cli: \", and a kind that lost data on\n"
               "the way says so there too.\n"
               "\n"
               "Exit status:\n"
               "  0    every chosen kind imported\n"
               "  5    every chosen kind imported, but some data not as it was read: rows\n"
               "       skipped, values changed on the way to text, characters replaced\n"
               "       (rows a kind leaves out by its rules do not count)\n"
               "  1    some kind not imported\n"
               "  2    usage error\n"
               "  3    stopped before importing (a folder check failed, creation declined)\n"
               "  4    an error ended the import, or the report could not be written\n"
               "%4"
               "Status 5 is given only where 0 would be: every other one comes first. A\n"
               "summary that standard output refuses is reported and leaves the status as\n"
               "the imports earned it.\n")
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

// Where the facts of what did not arrive can be read, as a summary line and a warning on standard
// error say it: in the report asked for, or nowhere yet.
struct DetailsPlace
{
    QString inSummary;
    QString inWarning;
};

DetailsPlace detailsPlace(bool reportWanted, const QString &reportName)
{
    const QString runWithReport = QStringLiteral("run with --report FILE to list them");
    if (!reportWanted)
        return {runWithReport, runWithReport};
    if (reportName == QLatin1String("-"))
        return {QStringLiteral("see the report below"),
                QStringLiteral("listed in the report on standard output")};
    return {QStringLiteral("see the report"), QStringLiteral("listed in \"%1\"").arg(reportName)};
}

// "system, language, ...": every kind's name.
QString kindList()
{
    QStringList names;
    for (const KindSpec &kind : importKinds)
        names << QLatin1String(kind.name);
    return names.join(QStringLiteral(", "));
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
    static constexpr OptionSpec options[]
        = {{"yes"}, {"no"}, {"only", true}, {"help"}, {"version"}, {"report", true}, {"dry-run"}};
    if (Platform::windowsCommandLine && arguments.contains(QStringLiteral("/?")))
        return writeResult(usageText());
    ParsedArguments parsed;
    if (const QString error = parseArguments(arguments.mid(1), options, parsed); !error.isEmpty())
        return usageError(error);
    if (parsed.isSet("help"))
        return writeResult(usageText());
    if (parsed.isSet("version"))
        return writeResult(QStringLiteral("%1 (%2) %3\n")
                               .arg(QLatin1String(programName), QLatin1String(packageName),
                                    QLatin1String(versionNumber)));
    if (parsed.isSet("yes") && parsed.isSet("no"))
        return usageError(QStringLiteral("--yes and --no cannot be used together"));
    const QStringList &folders = parsed.positional;
    const bool reportWanted = parsed.isSet("report");
    const QString reportName = parsed.value("report");
    const QString quoted = quotedPath(QStringList(folders) << reportName);
    if (!quoted.isEmpty())
        return usageError(quoted);
    if (folders.size() != 2)
        return usageError(QStringLiteral("expected two folders, V5_FOLDER and V6_FOLDER"));
    if (reportWanted && reportName.isEmpty())
        return usageError(QStringLiteral("--report needs a file name"));

    ImportKindSet kinds;
    if (parsed.isSet("only")) {
        QString bad;
        if (!parseKinds(parsed.value("only"), kinds, bad))
            return usageError(
                QStringLiteral("unknown kind '%1'; the kinds are: %2").arg(bad, kindList()));
    } else {
        kinds.set();
    }

    const Answer answer = parsed.isSet("yes")  ? Answer::Yes
                          : parsed.isSet("no") ? Answer::No
                                               : Answer::Ask;
    ImportRequest request{folders.at(0), folders.at(1), kinds};
    request.dryRun = parsed.isSet("dry-run");
    const bool reportToOutput = reportWanted && reportName == QLatin1String("-");
    const DetailsPlace details = detailsPlace(reportWanted, reportName);
    request.summaryDetails = details.inSummary;
    ImportReport report;
    TerminalMessages messages(answer, report, details.inWarning);
    // The report's place is settled, and a file there made, before the run does anything: an
    // earlier run's report never outlives this run's start.
    std::optional<ReportFile> reportTo;
    if (reportWanted && !reportToOutput) {
        reportTo.emplace(reportName, request.v5FolderText, request.v6FolderText, request.dryRun);
        if (const QString refused = reportTo->start(); !refused.isEmpty())
            return usageError(refused);
        request.checkVersion6Folder = [&reportTo](const QString &v6Folder) {
            return reportTo->refusalIn(v6Folder);
        };
    }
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
            status = kindsNotImported(report) > 0 ? SomeNotImported
                     : dataLost(report)           ? DataLost
                                                  : AllImported;
        }
    } catch (const std::exception &error) {
        messages.clearProgress();
        const QString where = errorEndText(report);
        writeMessage(unhandledErrorText(QString::fromUtf8(error.what()))
                     + (where.isEmpty() ? QString() : u'\n' + where));
        // What arrived before the error, and what did not, as after any other end.
        if (!report.kinds.empty())
            messages.showInformation(runSummary(report, request.summaryDetails), QString());
    }
    // The report tells how the run went whatever the end; it changes the status only when it
    // cannot be written, and never hides a stop.
    if (reportWanted) {
        try {
            if (reportToOutput) {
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
