#include "modules/video/render/OverlayPictures.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace render {
namespace {

constexpr std::size_t kPicturesPerSize = 4;
constexpr std::size_t kTilesPerId = 8;

// Drops every entry at `ns` or later, keeping the order of the rest.
template<typename Deque, typename Dropped>
void dropFrom(Deque &entries, qint64 ns, Dropped &&dropped)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->ns >= ns) {
            dropped(*it);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

quint64 OverlayPictures::keyOf(const QSize &size)
{
    return (quint64(quint32(size.width())) << 32) | quint64(quint32(size.height()));
}

QSize OverlayPictures::sizeOf(quint64 key)
{
    return QSize(int(quint32(key >> 32)), int(quint32(key & 0xffffffffu)));
}

const OverlayPictures::Picture *OverlayPictures::newestAt(const std::deque<Picture> &pictures, qint64 t)
{
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        if (it->ns <= t)
            return &*it;
    }
    return nullptr;
}

quint64 OverlayPictures::publish(const QString &key, QImage image, qint64 ns, QRectF rect, QList<Tile> newTiles)
{
    const quint64 sizeKey = keyOf(image.size());
    QMutexLocker lock(&mutex);
    PictureDeque &kept = pictures[key][sizeKey];
    tiles[key]; // the key's tile map exists from its first picture on

    dropFrom(kept, ns, [&](const Picture &picture) { dropPictureTilesLocked(key, picture.seq); });
    const quint64 seq = ++lastSeq;
    kept.push_back(Picture{std::move(image), seq, ns, rect});
    while (kept.size() > kPicturesPerSize) {
        dropPictureTilesLocked(key, kept.front().seq);
        kept.pop_front();
    }
    for (Tile &tile : newTiles)
        addTileLocked(key, seq, std::move(tile));
    return seq;
}

quint64 OverlayPictures::publish(const QString &key, QImage image, qint64 ns, QRectF rect)
{
    return publish(key, std::move(image), ns, rect, {});
}

void OverlayPictures::publishTile(const QString &key, quint64 pictureSeq, const QString &id, QRect rect, QImage image,
                                  qint64 ns, const QString &clock)
{
    QMutexLocker lock(&mutex);
    const auto sizes = pictures.constFind(key);
    if (sizes == pictures.constEnd())
        return;
    for (const PictureDeque &kept : *sizes) {
        const bool found = std::any_of(kept.begin(), kept.end(),
                                       [pictureSeq](const Picture &picture) { return picture.seq == pictureSeq; });
        if (found) {
            addTileLocked(key, pictureSeq, Tile{id, rect, std::move(image), 0, ns, clock});
            return;
        }
    }
}

void OverlayPictures::addTileLocked(const QString &key, quint64 pictureSeq, Tile tile)
{
    TileDeque &kept = tiles[key][pictureSeq][tile.id];
    dropFrom(kept, tile.ns, [](const Tile &) {});
    tile.seq = ++lastSeq;
    kept.push_back(std::move(tile));
    while (kept.size() > kTilesPerId)
        kept.pop_front();
}

void OverlayPictures::dropPictureTilesLocked(const QString &key, quint64 pictureSeq)
{
    const auto found = tiles.find(key);
    if (found != tiles.end())
        found->remove(pictureSeq);
}

std::optional<OverlayPictures::Picture> OverlayPictures::latest(const QString &key, const QSize &size, qint64 t,
                                                                QList<Request> *requests, QList<Tile> *outTiles) const
{
    QMutexLocker lock(&mutex);
    const auto sizes = pictures.constFind(key);
    if (sizes == pictures.constEnd() || sizes->isEmpty())
        return std::nullopt;
    if (outTiles)
        servedLocked(key, t);

    const auto answer = [&](const Picture &picture) {
        if (outTiles)
            *outTiles = tilesAtLocked(key, picture.seq, t);
        return std::optional<Picture>(picture);
    };

    const quint64 sizeKey = keyOf(size);
    const auto exact = sizes->constFind(sizeKey);
    if (exact != sizes->constEnd()) {
        if (const Picture *picture = newestAt(*exact, t))
            return answer(*picture);
    } else {
        QSet<quint64> &asked = requested[key];
        if (!asked.contains(sizeKey)) {
            asked.insert(sizeKey);
            if (requests)
                requests->append(Request{key, size});
        }
    }

    // The nearest other size with a picture at t: the smallest distance,
    // then the larger area, then (left open otherwise) the wider picture.
    const Picture *best = nullptr;
    qint64 bestDistance = 0;
    qint64 bestArea = 0;
    int bestWidth = 0;
    for (auto it = sizes->constBegin(); it != sizes->constEnd(); ++it) {
        if (it.key() == sizeKey)
            continue;
        const Picture *candidate = newestAt(it.value(), t);
        if (!candidate)
            continue;
        const qint32 width = qint32(quint32(it.key() >> 32));
        const qint32 height = qint32(quint32(it.key() & 0xffffffffu));
        const qint64 distance =
            std::llabs(qint64(width) - qint64(size.width())) + std::llabs(qint64(height) - qint64(size.height()));
        const qint64 area = qint64(width) * qint64(height);
        const bool better = !best || distance < bestDistance
                            || (distance == bestDistance
                                && (area > bestArea || (area == bestArea && width > bestWidth)));
        if (better) {
            best = candidate;
            bestDistance = distance;
            bestArea = area;
            bestWidth = width;
        }
    }
    if (!best)
        return std::nullopt;
    return answer(*best);
}

std::optional<OverlayPictures::Picture> OverlayPictures::latest(const QString &key, const QSize &size, qint64 t) const
{
    QList<Request> requests;
    std::optional<Picture> picture = latest(key, size, t, &requests, nullptr);
    request(requests);
    return picture;
}

QList<OverlayPictures::Tile> OverlayPictures::tilesAt(const QString &key, quint64 pictureSeq, qint64 t) const
{
    QMutexLocker lock(&mutex);
    servedLocked(key, t);
    return tilesAtLocked(key, pictureSeq, t);
}

QList<OverlayPictures::Tile> OverlayPictures::tilesAtLocked(const QString &key, quint64 pictureSeq, qint64 t) const
{
    QList<Tile> result;
    const auto byKey = tiles.constFind(key);
    if (byKey == tiles.constEnd())
        return result;
    const auto byPicture = byKey->constFind(pictureSeq);
    if (byPicture == byKey->constEnd())
        return result;
    for (const TileDeque &kept : *byPicture) {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (it->ns <= t) {
                result.append(*it);
                break;
            }
        }
    }
    std::sort(result.begin(), result.end(), [](const Tile &a, const Tile &b) { return a.id < b.id; });
    return result;
}

void OverlayPictures::servedLocked(const QString &key, qint64 t) const
{
    if (!pictures.contains(key))
        return;
    const auto found = served.find(key);
    if (found == served.end())
        served.insert(key, t);
    else
        *found = std::max(*found, t);
}

void OverlayPictures::request(const QList<Request> &requests) const
{
    if (requests.isEmpty())
        return;
    RequestHandler handler;
    {
        QMutexLocker lock(&mutex);
        handler = requestHandler;
    }
    if (!handler)
        return;
    for (const Request &asked : requests)
        handler(asked.key, asked.size);
}

void OverlayPictures::setRequestHandler(RequestHandler handler)
{
    QMutexLocker lock(&mutex);
    requestHandler = std::move(handler);
}

qint64 OverlayPictures::servedNs(const QString &key) const
{
    QMutexLocker lock(&mutex);
    return served.value(key, std::numeric_limits<qint64>::min());
}

qint64 OverlayPictures::cutOffLocked(const QString &key, qint64 fromNs, qint64 nowNs) const
{
    const auto found = served.constFind(key);
    qint64 base = found != served.constEnd() ? *found : nowNs;
    if (base != std::numeric_limits<qint64>::max())
        ++base;
    return std::max(fromNs, base);
}

QHash<QString, qint64> OverlayPictures::dropClockTilesFrom(const QString &clock, qint64 fromNs, qint64 nowNs)
{
    QMutexLocker lock(&mutex);
    QHash<QString, qint64> cutOffs;
    for (auto it = pictures.constBegin(); it != pictures.constEnd(); ++it)
        cutOffs.insert(it.key(), cutOffLocked(it.key(), fromNs, nowNs));

    for (auto byKey = tiles.begin(); byKey != tiles.end(); ++byKey) {
        const auto known = cutOffs.constFind(byKey.key());
        const qint64 cutOff = known != cutOffs.constEnd() ? *known : cutOffLocked(byKey.key(), fromNs, nowNs);
        const auto matches = [&](const Tile &tile) { return tile.clock == clock && tile.ns >= cutOff; };
        for (auto &byId : *byKey) {
            for (TileDeque &kept : byId) {
                if (std::all_of(kept.begin(), kept.end(), matches)) {
                    // Every tile of the id is stale: the oldest stays, so the
                    // id still shows something.
                    if (kept.size() > 1)
                        kept.erase(kept.begin() + 1, kept.end());
                } else {
                    kept.erase(std::remove_if(kept.begin(), kept.end(), matches), kept.end());
                }
            }
        }
    }
    return cutOffs;
}

void OverlayPictures::remove(const QString &key)
{
    QMutexLocker lock(&mutex);
    pictures.remove(key);
    tiles.remove(key);
    requested.remove(key);
    served.remove(key);
}

int OverlayPictures::keptForTest(const QString &key, const QSize &size) const
{
    QMutexLocker lock(&mutex);
    const auto sizes = pictures.constFind(key);
    if (sizes == pictures.constEnd())
        return 0;
    const auto kept = sizes->constFind(keyOf(size));
    return kept == sizes->constEnd() ? 0 : int(kept->size());
}

int OverlayPictures::tilesKeptForTest(const QString &key, quint64 pictureSeq, const QString &id) const
{
    QMutexLocker lock(&mutex);
    const auto byKey = tiles.constFind(key);
    if (byKey == tiles.constEnd())
        return 0;
    const auto byPicture = byKey->constFind(pictureSeq);
    if (byPicture == byKey->constEnd())
        return 0;
    const auto kept = byPicture->constFind(id);
    return kept == byPicture->constEnd() ? 0 : int(kept->size());
}

} // namespace render
