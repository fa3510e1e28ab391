/*
 * Resolves typed folder text against the home folder, climbs from there to a folder that exists,
 * and runs Qt's directory dialog. The result of browseStartFolder goes to BrowseForFolder as the
 * starting folder, and is overwritten there only when the operator accepts. Since QSettings paths
 * are process-wide, they are redirected just for the dialog's lifetime.
 */
#include "gui/FolderPicker.h"

#include "core/Files.h"
#include "core/Shell.h"
#include "importrun/ImportRun.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString homeFolder()
{
    return QDir::toNativeSeparators(QDir::homePath());
}

} // namespace

NoStoredSettings::NoStoredSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
}

// Restores the default path rather than the one set before, so two of these must not overlap: the
// first to end would undo the other's redirection.
NoStoredSettings::~NoStoredSettings()
{
    // Where QSettings looks by default on systems whose native format is files.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

bool BrowseForFolder(QWidget *owner, const QString &title, QString &folder)
{
    const NoStoredSettings noSettings; // outlives the dialog, which writes as it goes
    QFileDialog dialog(owner, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (Platform::folderExists(folder))
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    return true;
}

QString folderFromHome(const QString &text)
{
    const QString folder = trimFolderText(text);
    if (folder.isEmpty())
        return text;
    // Only a bare "~" or one followed by a separator counts; "~data" is a relative name and
    // becomes a folder of that name under home.
    const bool tilde = folder == QStringLiteral("~") || folder.startsWith(QStringLiteral("~/"))
                       || folder.startsWith(QString(u'~') + Platform::pathDelimiter);
    // mid(1) keeps the separator: "~/data" gives home plus "/data", and "~" gives home alone.
    if (tilde)
        return homeFolder() + folder.mid(1);
    if (QDir::isRelativePath(folder))
        return homeFolder() + Platform::pathDelimiter + folder;
    return folder;
}

QString browseStartFolder(const QString &text)
{
    QString folder = trimFolderText(text).isEmpty()
                         ? Platform::GetSpecialFolderPath(Platform::CSIDL_PERSONAL)
                         : folderFromHome(text);
    // Up through the parents to one that exists; a root is its own parent.
    while (!folder.isEmpty() && !Platform::folderExists(folder)) {
        const QString parent = QDir::toNativeSeparators(QFileInfo(folder).path());
        // Without this stop a missing root would loop forever. With only /srv present, /srv/a/b
        // climbs to /srv/a, then ends at /srv.
        if (parent == folder || parent == QStringLiteral("."))
            return homeFolder();
        folder = parent;
    }
    return folder.isEmpty() ? homeFolder() : folder;
}
