#include "modules/library/scanning/MediaScanner.h"

#include <QSet>

namespace {

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Built once, on first use, then only read (safe from any thread).
const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
        QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("aac"),
        QStringLiteral("wma"), QStringLiteral("aiff"), QStringLiteral("opus"),
    };
    return extensions;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("avi"),
        QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("m4v"),
    };
    return extensions;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("tiff"), QStringLiteral("tif"),
    };
    return extensions;
}

bool hasExtensionIn(const QString &name, const QSet<QString> &extensions)
{
    const QString extension = extensionOf(name);
    return !extension.isEmpty() && extensions.contains(extension);
}

} // namespace

bool MediaScanner::isAudioFile(const QString &name)
{
    return hasExtensionIn(name, audioExtensions());
}

bool MediaScanner::isVideoFile(const QString &name)
{
    return hasExtensionIn(name, videoExtensions());
}

bool MediaScanner::isImageFile(const QString &name)
{
    return hasExtensionIn(name, imageExtensions());
}
