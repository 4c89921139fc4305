#include "engine/video/SourceLocation.h"

#include <QFileInfo>
#include <QUrl>

namespace engine {

namespace {

bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

} // namespace

QByteArray pathFromUri(const QString &uri)
{
    if (uri.startsWith(QLatin1String("file:")))
        return QUrl(uri).toLocalFile().toUtf8();
    return uri.toUtf8();
}

bool missingLocalFile(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    const qsizetype colon = path.indexOf(':');
    if (colon >= 2) {
        bool scheme = true;
        for (qsizetype i = 0; i < colon && scheme; ++i)
            scheme = isSchemeCharacter(path.at(i));
        if (scheme)
            return false;
    }
    return !QFileInfo::exists(QString::fromUtf8(path));
}

QString builtInIdleClip(const QString &applicationDir)
{
    static const char *const kPlaces[] = {
        "/../Resources/assets/media/hvx-idle.mp4",
        "/assets/media/hvx-idle.mp4",
        "/../assets/media/hvx-idle.mp4",
    };
    for (const char *place : kPlaces) {
        const QString path = applicationDir + QLatin1String(place);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace engine
