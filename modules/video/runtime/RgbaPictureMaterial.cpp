#include "modules/video/runtime/RgbaPictureMaterial.h"

#include "modules/video/runtime/PlaneTexture.h"

#include <QtQuick/QSGMaterialShader>

#include <array>
#include <cstring>

namespace video {
namespace {

// Uniform block offsets of rgba.vert/rgba.frag (std140).
constexpr int kMatrixOffset = 0;
constexpr int kOpacityOffset = 64;
constexpr int kMoveOffset = 80;
constexpr int kPivotWipeOffset = 96;
constexpr int kWipeFlagsOffset = 112;
constexpr int kWipe2Offset = 128;

float flag(bool on)
{
    return on ? 1.0f : 0.0f;
}

void writeVec4(QByteArray *buf, int offset, std::array<float, 4> v)
{
    std::memcpy(buf->data() + offset, v.data(), 16);
}

class RgbaPictureMaterialShader : public QSGMaterialShader
{
public:
    RgbaPictureMaterialShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/render/shaders/rgba.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/render/shaders/rgba.frag.qsb"));
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        QByteArray *buf = state.uniformData();
        if (state.isMatrixDirty())
            std::memcpy(buf->data() + kMatrixOffset, state.combinedMatrix().constData(), 64);
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buf->data() + kOpacityOffset, &opacity, 4);
        }
        const transitions::LayerPose &p = static_cast<RgbaPictureMaterial *>(newMaterial)->pose();
        const bool posed = !atRest(p);
        const float mode = !posed || !p.secondWipe.active ? 0.0f : (p.secondWipe.vertical ? 2.0f : 1.0f);
        writeVec4(buf, kMoveOffset, {float(p.offsetX), float(p.offsetY), float(p.scale), float(p.opacity)});
        writeVec4(buf, kPivotWipeOffset, {float(p.centreX), float(p.centreY), float(p.wipe.edge), float(p.wipe.softness)});
        writeVec4(buf, kWipeFlagsOffset, {flag(p.wipe.active), flag(p.wipe.vertical), flag(p.wipe.reversed), flag(posed)});
        writeVec4(buf, kWipe2Offset,
                  {float(p.secondWipe.edge), float(p.secondWipe.softness), mode, flag(p.secondWipe.reversed)});
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        if (binding != 1)
            return;
        PlaneTexture *plane = static_cast<RgbaPictureMaterial *>(newMaterial)->texture();
        plane->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = plane;
    }
};

bool restWipe(const transitions::WipeCut &w)
{
    return !w.active && !w.vertical && !w.reversed && w.edge == 1.0 && w.softness == 0.0;
}

// -1, 0 or 1; an unordered NaN comparison counts as greater.
int order(double a, double b)
{
    if (a < b)
        return -1;
    return a == b ? 0 : 1;
}

std::array<double, 16> fields(const transitions::LayerPose &p)
{
    return {p.opacity,          p.offsetX,          p.offsetY,           p.scale,
            p.centreX,          p.centreY,          double(p.wipe.active), double(p.wipe.vertical),
            double(p.wipe.reversed), p.wipe.edge,   p.wipe.softness,     double(p.secondWipe.active),
            double(p.secondWipe.vertical), double(p.secondWipe.reversed), p.secondWipe.edge, p.secondWipe.softness};
}

} // namespace

bool atRest(const transitions::LayerPose &p)
{
    return p.opacity == 1.0 && p.offsetX == 0.0 && p.offsetY == 0.0 && p.scale == 1.0 && p.centreX == 0.5
           && p.centreY == 0.5 && restWipe(p.wipe) && restWipe(p.secondWipe);
}

RgbaPictureMaterial::RgbaPictureMaterial()
    : m_texture(std::make_unique<PlaneTexture>(QRhiTexture::RGBA8))
{
    setFlag(Blending);
}

RgbaPictureMaterial::~RgbaPictureMaterial() = default;

QSGMaterialType *RgbaPictureMaterial::type() const
{
    static QSGMaterialType shared;
    return &shared;
}

QSGMaterialShader *RgbaPictureMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new RgbaPictureMaterialShader;
}

int RgbaPictureMaterial::compare(const QSGMaterial *other) const
{
    if (other == this)
        return 0;
    const auto *that = static_cast<const RgbaPictureMaterial *>(other);
    const std::array<double, 16> mine = fields(m_pose);
    const std::array<double, 16> theirs = fields(that->m_pose);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (const int o = order(mine[i], theirs[i]))
            return o;
    }
    // Never equal: each picture keeps its own texture binding.
    return std::less<const void *>()(this, other) ? -1 : 1;
}

void RgbaPictureMaterial::setImage(QImage image)
{
    auto owner = std::make_shared<QImage>(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(owner->constBits()),
                                                    qsizetype(owner->sizeInBytes()));
    const QSize size = owner->size();
    m_texture->setData(view, size, std::move(owner));
}

void RgbaPictureMaterial::patch(QPoint at, const QImage &image)
{
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    m_texture->patch(at,
                     QByteArray(reinterpret_cast<const char *>(converted.constBits()),
                                qsizetype(converted.sizeInBytes())),
                     converted.size());
}

void RgbaPictureMaterial::setExternal(QRhiTexture *external)
{
    m_texture->setExternal(external);
}

QSize RgbaPictureMaterial::pictureSize() const
{
    return m_texture->textureSize();
}

} // namespace video
