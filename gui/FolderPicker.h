#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <functional>

class QWidget;

// Lets the operator pick a folder. On true, folder holds the chosen path.
using FolderPicker = std::function<bool(QWidget *owner, const QString &title, QString &folder)>;
bool BrowseForFolder(QWidget *owner, const QString &title, QString &folder);

// A folder field's text as the window takes it: trimmed, "~" at its start for the home folder,
// and a relative path taken from the home folder rather than from the program's working folder,
// which the operator never sees. Blank text stays as it is, for the run to refuse.
QString folderFromHome(const QString &text);

// Where Browse opens for a field's text: the nearest folder that exists of what the text names
// (taken as the run takes it), the documents folder for an empty field, and the home folder when
// nothing of that exists.
QString browseStartFolder(const QString &text);

// Qt's file dialogs write their history when they close, through QSettings in the native format
// of the user scope: QtProject.conf in the user's configuration folder. The utility stores no
// settings, so while one of these lives that folder is a temporary one, which goes with it.
class NoStoredSettings
{
public:
    NoStoredSettings();
    ~NoStoredSettings();
    NoStoredSettings(const NoStoredSettings &) = delete;
    NoStoredSettings &operator=(const NoStoredSettings &) = delete;

private:
    QTemporaryDir m_folder;
};
