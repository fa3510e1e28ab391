// Runs one database importer on arbitrary version 5 files, mutated from small valid ones. Each run
// must either import or raise ESQLite3Error, and leave a closed destination that holds exactly
// the version 6 schema. Anything else (a crash, another error, a leak, a hang) is a finding.
//
// An input is the version 5 database file, optionally followed by a marker and the bytes of a
// file beside it: its write-ahead log or its rollback journal, as a crashed server leaves them.
#include "core/UserMessages.h"
#include "db/SQLite3Wrap.h"
#include "importrun/Kinds.h"
#include "report/RunReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Yes to every question, so that every run reaches the copy.
class AnswerYes : public UserMessages
{
public:
    MessageResult showError(const QString &text) override
    {
        lastError = text;
        return MessageResult::Ok;
    }
    MessageResult askWarning(const QString &) override { return MessageResult::Yes; }
    MessageResult askConfirmation(const QString &) override { return MessageResult::Yes; }
    MessageResult showInformation(const QString &, const QString &) override
    {
        return MessageResult::Ok;
    }
    void setStatusText(const QString &, bool) override {}

    QString lastError;
};

void require(bool condition, const char *what, const QString &detail = QString())
{
    if (!condition) {
        std::fprintf(stderr, "%s: %s %s\n", FUZZ_FILE_NAME, what, qPrintable(detail));
        std::abort();
    }
}

struct Folders
{
    // Memory-backed where possible: every run creates a database with its syncs.
    QTemporaryDir root{QFileInfo("/dev/shm").isDir() ? QStringLiteral("/dev/shm/tw6fuzz-XXXXXX")
                                                     : QDir::tempPath() + "/tw6fuzz-XXXXXX"};
    QString v5 = root.filePath("v5");
    QString v6 = root.filePath("v6");
    QString source = v5 + "/" FUZZ_FILE_NAME;
    QString dest = v6 + "/" FUZZ_FILE_NAME;
    QStringList schema; // of a destination made from a valid source
};

Folders *folders = nullptr;

struct SideFile
{
    QByteArrayView marker;
    const char *suffix;
};
const SideFile sideFiles[] = {{"@tw6fuzz-wal@", "-wal"}, {"@tw6fuzz-journal@", "-journal"}};

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly), "cannot write", path);
    require(file.write(bytes.data(), bytes.size()) == bytes.size(), "cannot write", path);
}

QStringList schemaOf(const QString &path)
{
    TSQLite3Database db;
    db.Open(path, TSQLite3Database::OpenMode::ReadWriteExisting);
    const auto query = db.Prepare("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    QStringList rows;
    while (query->StepRow())
        rows << query->ColumnText(0) + "|" + query->ColumnText(1) + "|" + query->ColumnText(2);
    return rows;
}

// Clears both folders of every file a run may leave: the databases and their journals.
void clearFolders()
{
    for (const QString &folder : {folders->v5, folders->v6}) {
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(name);
    }
}

// The kind's import, as a run does it: true when imported.
bool importOnce(UserMessages &messages)
{
    KindResult result;
    ImportContext context{folders->v5, folders->v6, QString(), messages, result};
    return importKind(*kindNamed(QStringLiteral(FUZZ_KIND)), context) == KindOutcome::Imported;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folders = new Folders;
    QDir().mkpath(folders->v5);
    QDir().mkpath(folders->v6);
    QFile seed(QStringLiteral(FUZZ_SEED_SQL));
    require(seed.open(QIODevice::ReadOnly), "cannot read", seed.fileName());
    {
        TSQLite3Database db;
        db.Open(folders->source);
        db.Execute(QString::fromUtf8(seed.readAll()));
    }
    AnswerYes messages;
    require(importOnce(messages), "the seed does not import");
    folders->schema = schemaOf(folders->dest);
    clearFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    clearFolders();
    QByteArrayView database(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const SideFile &side : sideFiles) {
        const qsizetype at = database.indexOf(side.marker);
        if (at >= 0) {
            writeFile(folders->source + side.suffix, database.sliced(at + side.marker.size()));
            database.truncate(at);
            break;
        }
    }
    writeFile(folders->source, database);
    AnswerYes messages;
    bool imported = false;
    bool raised = false;
    try {
        imported = importOnce(messages);
    } catch (const ESQLite3Error &) {
        raised = true;
    }
    // The source is there and every question is answered Yes: only creation could refuse.
    require(imported || raised, "not imported without an error:", messages.lastError);

    const QStringList left
        = QDir(folders->v6).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (raised) {
        // Whole or nothing: a failed import leaves no database and no temporary behind.
        require(left.isEmpty(), "left behind after an error:", left.join(u' '));
        return 0;
    }
    require(left == QStringList(QStringLiteral(FUZZ_FILE_NAME)), "left behind:", left.join(u' '));
    require(schemaOf(folders->dest) == folders->schema, "wrong destination schema");
    TSQLite3Database check; // the importer's connections are closed: nothing holds a lock
    check.Open(folders->dest, TSQLite3Database::OpenMode::ReadWriteExisting);
    check.Execute("BEGIN EXCLUSIVE; COMMIT;");
    return 0;
}
