#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace library {

// Opens a local folder URL in the system's file manager; true when it was
// asked to.
using FolderOpener = std::function<bool(const QUrl &folder)>;

// Shows the folder of a file, or a folder itself, in the system's file
// manager. The file is not selected. False for an empty path or a folder that
// does not exist, without asking the file manager.
bool revealInFileManager(const QString &path);

// Replaces how the folder is opened (the desktop services by default); an
// empty opener restores the default. Headless machines have no file manager,
// so tests record the call instead.
void setFolderOpener(FolderOpener opener);

} // namespace library
