#include "modules/library/FileManagerReveal.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace library {

namespace {

FolderOpener &folderOpener()
{
    static FolderOpener opener;
    return opener;
}

} // namespace

bool revealInFileManager(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString target = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(target).isDir())
        return false;
    const QUrl folder = QUrl::fromLocalFile(target);
    if (const FolderOpener &opener = folderOpener())
        return opener(folder);
    return QDesktopServices::openUrl(folder);
}

void setFolderOpener(FolderOpener opener)
{
    folderOpener() = std::move(opener);
}

} // namespace library
