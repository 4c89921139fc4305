#include "tests/support/TestArtifacts.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

QStringList &handedOut()
{
    static QStringList paths;
    return paths;
}

QString screenshotFolder()
{
    QString build = qEnvironmentVariable("HVX_BUILD_DIR");
    if (build.isEmpty())
        build = QDir::currentPath();
    return QDir(build).filePath(QStringLiteral("test-artifacts/screenshots"));
}

} // namespace

QString TestArtifacts::screenshotPath(const QString &fileName)
{
    if (fileName.isEmpty() || QFileInfo(fileName).fileName() != fileName || fileName.startsWith(QLatin1Char('.'))) {
        qWarning().noquote() << QStringLiteral("screenshot name must be a plain file name: %1").arg(fileName);
        return {};
    }
    const QString folder = screenshotFolder();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    const QString path = QDir(folder).filePath(fileName);
    if (!handedOut().contains(path))
        handedOut() << path;
    return path;
}

QStringList TestArtifacts::savedScreenshots()
{
    QStringList saved;
    for (const QString &path : handedOut()) {
        if (QFileInfo::exists(path))
            saved << path;
    }
    return saved;
}
