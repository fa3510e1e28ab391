#pragma once

#include "core/Files.h"

#include <QStringList>

#include <optional>

// How a version 6 file takes the old one's place, and how runs keep out of each other's way.
namespace Platform {

// A version 6 file that appears whole or not at all: it is built under a hidden temporary name
// beside its target (same folder, so the same file system) and renamed over the target only when
// complete. A temporary that will take an old file's place is readable by its owner only until it
// takes the old file's permissions; one for a new target gets what any new file there gets (the
// umask, or the folder's default ACL) from the start. Until then the target, whatever entry it is,
// stays exactly as it was; a link at the target is replaced, never written through. The temporary
// and its SQLite side files are removed on destruction unless committed.
//
// In a dry run the temporary is built in the dry run's own folder instead and thrown away at the
// end; the version 6 folder is only looked at, and whatever would stop the real run there (a
// folder at the hidden name, a target that cannot be replaced) raises the same error.
class ReplacementFile
{
public:
    // Clears the hidden name: a file, a link or a FIFO there (left by a killed run, or planted) is
    // removed, never written into; a folder raises EFileError "Cannot create file "%s". %s"
    // naming the hidden path.
    // A target that the system would not let go (see replaceRefusal) raises EReplaceError.
    explicit ReplacementFile(const QString &target, const QString &dryRunFolder = QString());
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    const QString &target() const { return m_target; }
    const QString &temporaryPath() const { return m_temporary; }

    // Creates the temporary and returns it for writing (errors name the target; in a dry run the
    // temporary, which is where the space runs out).
    OutputFile &create();
    // Creates the temporary empty, for SQLite to open and fill.
    void createEmpty();

    // Flushes the temporary, gives it the old file's owner, group, permissions and extended
    // attributes (a new target: what a new file gets), renames it over the target and flushes the
    // folder. Raises EReplaceError "Cannot create file "%s". %s" naming the target when the
    // temporary is no longer the file created here or the system refuses the rename: the old file
    // is then as it was.
    void commit();

    // After commit: why the new file does not have the old one's owner and group, naming the file
    // and what it had (only the administrator may give a file to another account); empty when it
    // has them, or when there was no old file.
    const QString &ownershipNote() const { return m_ownershipNote; }

    // The temporary's name for a target: hidden, beside it, recognisably ours.
    static QString temporaryPathFor(const QString &target);

private:
    void replaceTarget();
    void removeTemporary() const;

    QString m_target;
    QString m_temporary;
    bool m_dryRun = false;
    std::optional<OutputFile> m_file;
    FileIdentity m_identity;
    bool m_committed = false;
    bool m_replacesFile = false;
    QString m_ownershipNote;
};

// Where the private copy of the version 5 file for a target is made, beside the target.
QString privateCopyPathFor(const QString &target);

// The SQLite side files of a database: its rollback journal, write-ahead log and shared memory.
inline constexpr const char *sqliteSideSuffixes[] = {"-journal", "-wal", "-shm"};

// Removes what a killed run left in a version 6 folder under the hidden names of these files
// (temporaries, private copies and their side files); folders are left for the import of that file
// to report. Only for the holder of the folder's FolderLock: another run's files look the same.
void removeLeftovers(const QString &folder, const QStringList &fileNames);

// One import at a time into a version 6 folder: a hidden lock file in it, locked from construction
// to destruction, and released by the system however the program ends.
class FolderLock
{
public:
    // Raises EFileError "Cannot create file "%s". %s" naming the lock file when it cannot be made.
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // False when another run holds the folder.
    bool isHeld() const;

    static QString lockFileName() { return QStringLiteral(".tw6import.lock"); }

private:
    QString m_path;
#ifdef _WIN32
    void *m_handle;
#else
    int m_fd = -1;
#endif
};

} // namespace Platform
