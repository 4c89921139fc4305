#include "modules/video/render/TiledPicture.h"

#include "modules/video/runtime/RgbaPictureMaterial.h"

namespace render {

namespace {

class MaterialTarget final : public TiledPicture::Target
{
public:
    explicit MaterialTarget(video::RgbaPictureMaterial &material)
        : m_material(material)
    {
    }
    void setImage(const QImage &image) override { m_material.setImage(image); }
    void patch(QPoint at, const QImage &image) override { m_material.patch(at, image); }

private:
    video::RgbaPictureMaterial &m_material;
};

} // namespace

TiledPicture::Outcome TiledPicture::update(const OverlayPictures::Picture &picture,
                                           const QList<OverlayPictures::Tile> &tiles,
                                           video::RgbaPictureMaterial &material)
{
    MaterialTarget target(material);
    return update(picture, tiles, target);
}

TiledPicture::Outcome TiledPicture::update(const OverlayPictures::Picture &picture,
                                           const QList<OverlayPictures::Tile> &tiles, Target &target)
{
    Outcome outcome;
    if (picture.seq != m_seq) {
        target.setImage(picture.image);
        m_seq = picture.seq;
        m_base = picture.image;
        m_rect = picture.rect;
        m_applied.clear();
        outcome.replaced = true;
    }
    const QSize size = picture.image.size();
    const QRect pixels(QPoint(0, 0), size);

    QHash<QString, Applied> next;
    QList<QRect> restore;
    QList<qsizetype> write; // indices into tiles
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const OverlayPictures::Tile &tile = tiles[i];
        const QRect clipped = QRect(tile.rect.topLeft(), tile.image.size()).intersected(pixels);
        if (clipped.isEmpty())
            continue;
        next.insert(tile.id, {tile.seq, clipped});
        const auto old = m_applied.constFind(tile.id);
        if (old != m_applied.cend() && old->seq == tile.seq)
            continue;
        if (old != m_applied.cend())
            restore.append(old->rect);
        write.append(i);
    }
    for (auto it = m_applied.cbegin(); it != m_applied.cend(); ++it) {
        if (!next.contains(it.key()))
            restore.append(it->rect);
    }
    for (const QRect &r : std::as_const(restore))
        target.patch(r.topLeft(), m_base.copy(r));
    // An unchanged tile the restore painted over goes back on top.
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const auto entry = next.constFind(tiles[i].id);
        if (entry == next.cend() || write.contains(i))
            continue;
        for (const QRect &r : std::as_const(restore)) {
            if (r.intersects(entry->rect)) {
                write.append(i);
                break;
            }
        }
    }
    for (qsizetype i : std::as_const(write)) {
        const OverlayPictures::Tile &tile = tiles[i];
        const QRect clipped = next.value(tile.id).rect;
        target.patch(clipped.topLeft(), tile.image.copy(clipped.translated(-tile.rect.topLeft())));
    }
    m_applied = next;
    outcome.patched = !restore.isEmpty() || !write.isEmpty();

    outcome.bounds = m_rect;
    if (!m_rect.isNull() && size.width() >= 1 && size.height() >= 1) {
        const double w = size.width();
        const double h = size.height();
        for (const Applied &a : std::as_const(m_applied))
            outcome.bounds |= QRectF(a.rect.x() / w, a.rect.y() / h, a.rect.width() / w, a.rect.height() / h);
    }
    return outcome;
}

} // namespace render
