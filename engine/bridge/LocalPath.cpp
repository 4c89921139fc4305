#include "engine/bridge/LocalPath.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

namespace engine {

namespace {

// A NUL would end the path early once it reaches the file system, so the
// engine would open a different file than the one named.
bool holdsNul(const QString &path)
{
    return path.contains(QChar(u'\0'));
}

// Qt replaces a percent-encoded byte sequence that is not UTF-8 with U+FFFD;
// the decoded path would then name another file than the URL does.
bool decodesAsUtf8(const QUrl &url)
{
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy: only the conversion to a QString runs it.
    [[maybe_unused]] const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// Only a URL without a host, or with "localhost", names a file on this
// machine; Qt would turn any other host into a "//host/..." path, which
// this system reads as a local folder of that name.
bool namesThisMachine(const QUrl &url)
{
    const QString host = url.host();
    return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString toLocalPath(const QString &uri)
{
    if (uri.isEmpty())
        return {};
    if (!uri.contains(QStringLiteral("://")))
        return holdsNul(uri) ? QString() : uri;

    const QUrl url(uri, QUrl::TolerantMode);
    // An invalid URL can still claim the file scheme and yield a path.
    if (!url.isValid() || !url.isLocalFile() || !namesThisMachine(url) || !decodesAsUtf8(url))
        return {};
    QString path = url.path(QUrl::FullyDecoded);
    if (holdsNul(path))
        return {};
    return path;
}

} // namespace engine
