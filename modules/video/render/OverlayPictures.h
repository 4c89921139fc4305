#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace render {

// The one store through which the overlay renderer hands finished overlay
// pictures to every canvas renderer. Filed under a content key; per key it
// keeps pictures per pixel size, each valid from a media-clock time, small
// replacement tiles per picture (a running clock's digits), the sizes
// renderers asked for that were missing, and the latest time renderers were
// served tiles for. One mutex guards everything; the request handler runs
// outside it and may call back into the store.
class OverlayPictures
{
public:
    struct Picture
    {
        QImage image;
        quint64 seq = 0; // set by the store
        qint64 ns = 0;   // shown from this time on
        QRectF rect;     // painted bounds as fractions; null = the whole picture
    };

    struct Tile
    {
        QString id;     // at most one tile per id shows at a time
        QRect rect;     // only the top-left corner places it; the image gives the extent
        QImage image;
        quint64 seq = 0; // set by the store
        qint64 ns = 0;
        QString clock;  // the clock the tile shows, empty for none
    };

    struct Request
    {
        QString key;
        QSize size;
    };

    using RequestHandler = std::function<void(const QString &key, const QSize &size)>;

    static quint64 keyOf(const QSize &size);
    static QSize sizeOf(quint64 key);
    // The newest picture shown at t, or null.
    static const Picture *newestAt(const std::deque<Picture> &pictures, qint64 t);

    // Stores a picture (replacing those at its time and later) with its
    // first tiles; returns its sequence number.
    quint64 publish(const QString &key, QImage image, qint64 ns, QRectF rect, QList<Tile> firstTiles);
    quint64 publish(const QString &key, QImage image, qint64 ns, QRectF rect);

    // Stores one tile of a kept picture; a tile of a picture no longer kept
    // is dropped.
    void publishTile(const QString &key, quint64 pictureSeq, const QString &id, QRect rect, QImage image, qint64 ns,
                     const QString &clock);

    // The picture of the key to show at t at this size, else the nearest size
    // kept (the missing size goes into `requests`, once per key and size).
    // With `tiles`, the picture's tiles at t replace its content and t counts
    // as served.
    std::optional<Picture> latest(const QString &key, const QSize &size, qint64 t, QList<Request> *requests,
                                  QList<Tile> *outTiles) const;
    // The same without tiles; its requests go to the handler at once.
    std::optional<Picture> latest(const QString &key, const QSize &size, qint64 t) const;

    QList<Tile> tilesAt(const QString &key, quint64 pictureSeq, qint64 t) const;

    // Hands every request to the handler, in order, on the calling thread.
    void request(const QList<Request> &requests) const;
    void setRequestHandler(RequestHandler handler);

    // The latest time tiles of the key were served, or the smallest qint64.
    qint64 servedNs(const QString &key) const;

    // Withdraws the tiles of a clock from fromNs on, sparing every tile a
    // renderer may already have shown and keeping one tile per id; returns
    // the cut-off per content key that has pictures.
    QHash<QString, qint64> dropClockTilesFrom(const QString &clock, qint64 fromNs, qint64 nowNs);

    // Forgets the key: pictures, tiles, requested sizes and served time.
    void remove(const QString &key);

    int keptForTest(const QString &key, const QSize &size) const;
    int tilesKeptForTest(const QString &key, quint64 pictureSeq, const QString &id) const;

private:
    using PictureDeque = std::deque<Picture>;
    using TileDeque = std::deque<Tile>;

    void addTileLocked(const QString &key, quint64 pictureSeq, Tile tile);
    void servedLocked(const QString &key, qint64 t) const;
    QList<Tile> tilesAtLocked(const QString &key, quint64 pictureSeq, qint64 t) const;
    void dropPictureTilesLocked(const QString &key, quint64 pictureSeq);
    qint64 cutOffLocked(const QString &key, qint64 fromNs, qint64 nowNs) const;

    mutable QMutex mutex;
    QHash<QString, QHash<quint64, PictureDeque>> pictures;
    QHash<QString, QHash<quint64, QHash<QString, TileDeque>>> tiles;
    quint64 lastSeq = 0;
    mutable QHash<QString, QSet<quint64>> requested;
    mutable QHash<QString, qint64> served;
    RequestHandler requestHandler;
};

} // namespace render
