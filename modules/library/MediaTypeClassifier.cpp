#include "modules/library/MediaTypeClassifier.h"

#include <QStringList>
#include <QUrl>

namespace {

const QStringList kAudioExts{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                             QStringLiteral("ogg"), QStringLiteral("aac"), QStringLiteral("m4a")};
const QStringList kVideoExts{QStringLiteral("webm"), QStringLiteral("mp4"), QStringLiteral("mov"),
                             QStringLiteral("mkv"),  QStringLiteral("avi"), QStringLiteral("m4v"),
                             QStringLiteral("mpg"),  QStringLiteral("mpeg")};
const QStringList kImageExts{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                             QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp")};

// Everything after the last dot of the whole text, not only of its last path
// segment: "dir.v1/readme" gives "v1/readme", which no list holds.
QString extensionOf(const QString &text)
{
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == text.size() - 1)
        return {};
    return text.mid(dot + 1).toLower();
}

} // namespace

bool isAudioUrl(const QString &text)
{
    const QString extension = extensionOf(text);
    return !extension.isEmpty() && kAudioExts.contains(extension);
}

bool isVisualUrl(const QString &text)
{
    const QString extension = extensionOf(text);
    return !extension.isEmpty() && (kVideoExts.contains(extension) || kImageExts.contains(extension));
}

QString localPathOf(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    return url.isLocalFile() ? url.toLocalFile() : text;
}
