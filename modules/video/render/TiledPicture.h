#pragma once

// What of one overlay picture and its tiles is already in a material's
// texture, so that an update uploads the picture only when it changed and
// otherwise just the rectangles that did.
#include "modules/video/render/OverlayPictures.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>

namespace video {
class RgbaPictureMaterial;
}

namespace render {

class TiledPicture
{
public:
    struct Applied
    {
        quint64 seq = 0;
        QRect rect; // in picture pixels, clipped to the picture
    };

    struct Outcome
    {
        QRectF bounds; // fractions of the picture; null = all of it
        bool replaced = false;
        bool patched = false;
    };

    // Where the uploads go; the material in the renderer, a recorder in tests.
    class Target
    {
    public:
        virtual void setImage(const QImage &image) = 0;
        virtual void patch(QPoint at, const QImage &image) = 0;

    protected:
        ~Target() = default;
    };

    Outcome update(const OverlayPictures::Picture &picture, const QList<OverlayPictures::Tile> &tiles,
                   video::RgbaPictureMaterial &material);
    Outcome update(const OverlayPictures::Picture &picture, const QList<OverlayPictures::Tile> &tiles,
                   Target &target);

    quint64 seq() const { return m_seq; }
    const QHash<QString, Applied> &applied() const { return m_applied; }

private:
    quint64 m_seq = 0;
    QImage m_base;
    QRectF m_rect;
    QHash<QString, Applied> m_applied;
};

} // namespace render
