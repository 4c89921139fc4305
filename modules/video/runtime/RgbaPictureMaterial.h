#pragma once

// One premultiplied RGBA picture drawn under a layer pose: its own texture
// (whole uploads and patches) or an external one.
#include "engine/transitions/LayerPose.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QtQuick/QSGMaterial>

#include <memory>

class QRhiTexture;

namespace video {

class PlaneTexture;

class RgbaPictureMaterial : public QSGMaterial
{
public:
    RgbaPictureMaterial();
    ~RgbaPictureMaterial() override;

    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode renderMode) const override;
    int compare(const QSGMaterial *other) const override;

    // Hands the texture the converted image's bytes without copying them.
    void setImage(QImage image);
    void patch(QPoint at, const QImage &image);
    void setExternal(QRhiTexture *external);
    void setPose(const transitions::LayerPose &pose) { m_pose = pose; }
    const transitions::LayerPose &pose() const { return m_pose; }
    QSize pictureSize() const;
    PlaneTexture *texture() const { return m_texture.get(); }

private:
    std::unique_ptr<PlaneTexture> m_texture;
    transitions::LayerPose m_pose;
};

// True when the pose is the rest pose in every field.
bool atRest(const transitions::LayerPose &pose);

} // namespace video
