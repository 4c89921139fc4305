#include "modules/video/runtime/TransitionMaterial.h"

#include "modules/video/runtime/PlaneTexture.h"
#include "modules/video/runtime/YuvVideoMaterial.h"

#include <QtQuick/QSGMaterialShader>
#include <QtQuick/QSGTexture>

#include <cstring>
#include <functional>

namespace video {
namespace {

// Uniform block offsets of transition.vert/transition.frag (std140).
enum Offset : int {
    kMatrix = 0,
    kOpacity = 64,
    kType = 68,
    kProgress = 72,
    kSoftness = 76,
    kColorMatrixA = 80,
    kGamutMatrixA = 144,
    kColorMatrixB = 208,
    kGamutMatrixB = 272,
    kDisplayModeA = 336,
    kDisplayModeB = 340,
    kAxis = 344,
    kReversed = 348,
    kPerTile = 352,
    kRepeatA = 356,
    kRepeatB = 360,
    kKA = 364,
    kKB = 368,
    kKindA = 372,
    kKindB = 376,
};

void put(QByteArray *buf, int offset, const void *value, std::size_t bytes)
{
    std::memcpy(buf->data() + offset, value, bytes);
}

void putInt(QByteArray *buf, int offset, qint32 value)
{
    put(buf, offset, &value, 4);
}

void putFloat(QByteArray *buf, int offset, double value)
{
    const float f = static_cast<float>(value);
    put(buf, offset, &f, 4);
}

void putMatrix(QByteArray *buf, int offset, const QMatrix4x4 &m)
{
    put(buf, offset, m.constData(), 64);
}

void putSide(QByteArray *buf, const TransitionSide &side, int colour, int gamut, int mode)
{
    // A side without a video picture leaves the previous values: its kind
    // flag makes the shader ignore them.
    if (!side.yuv)
        return;
    const ColorTransform &t = side.yuv->transform();
    putMatrix(buf, colour, t.colorMatrix);
    putMatrix(buf, gamut, t.gamutMatrix);
    putInt(buf, mode, t.displayMode);
}

void ensureNative(const TransitionSide &side, QRhi *rhi)
{
    if (side.yuv)
        side.yuv->ensureNativeTextures(rhi);
}

class TransitionMaterialShader : public QSGMaterialShader
{
public:
    TransitionMaterialShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/render/shaders/transition.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/render/shaders/transition.frag.qsb"));
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        auto *m = static_cast<TransitionMaterial *>(newMaterial);
        QByteArray *buf = state.uniformData();
        if (state.isMatrixDirty())
            putMatrix(buf, kMatrix, state.combinedMatrix());
        if (state.isOpacityDirty())
            putFloat(buf, kOpacity, state.opacity());
        ensureNative(m->sideA(), state.rhi());
        ensureNative(m->sideB(), state.rhi());
        putInt(buf, kType, m->spec().type);
        putFloat(buf, kProgress, m->progress());
        putFloat(buf, kSoftness, m->spec().softness);
        putSide(buf, m->sideA(), kColorMatrixA, kGamutMatrixA, kDisplayModeA);
        putSide(buf, m->sideB(), kColorMatrixB, kGamutMatrixB, kDisplayModeB);
        putInt(buf, kAxis, transitions::isHorizontal(m->spec().direction) ? 0 : 1);
        putInt(buf, kReversed, transitions::isReversed(m->spec().direction) ? 1 : 0);
        putInt(buf, kPerTile, m->axis().perTile ? 1 : 0);
        putInt(buf, kRepeatA, m->repeatA() ? 1 : 0);
        putInt(buf, kRepeatB, m->repeatB() ? 1 : 0);
        putFloat(buf, kKA, m->axis().kA);
        putFloat(buf, kKB, m->axis().kB);
        putInt(buf, kKindA, m->sideA().yuv ? 0 : 1);
        putInt(buf, kKindB, m->sideB().yuv ? 0 : 1);
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        auto *m = static_cast<TransitionMaterial *>(newMaterial);
        ensureNative(m->sideA(), state.rhi());
        ensureNative(m->sideB(), state.rhi());
        if (binding < 1 || binding > 4)
            return;
        const TransitionSide &side = binding <= 2 ? m->sideA() : m->sideB();
        const bool lumaBinding = binding == 1 || binding == 3;
        QSGTexture *picked = nullptr;
        if (side.rgbaTexture)
            picked = side.rgbaTexture;
        else if (side.yuv)
            picked = lumaBinding ? static_cast<QSGTexture *>(side.yuv->luma()) : side.yuv->chroma();
        if (!picked)
            return;
        picked->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = picked;
    }
};

} // namespace

TransitionMaterial::TransitionMaterial()
{
    // Sides may be transparent outside their pictures.
    setFlag(Blending, true);
}

TransitionMaterial::~TransitionMaterial() = default;

QSGMaterialType *TransitionMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader *TransitionMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new TransitionMaterialShader;
}

int TransitionMaterial::compare(const QSGMaterial *other) const
{
    if (other == this)
        return 0;
    return std::less<const QSGMaterial *>()(this, other) ? -1 : 1;
}

const QSGGeometry::AttributeSet &TransitionMaterial::attributes()
{
    static const QSGGeometry::Attribute list[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::TexCoord1Attribute),
        QSGGeometry::Attribute::createWithAttributeType(3, 1, QSGGeometry::FloatType,
                                                        QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = {4, int(sizeof(TransitionVertex)), list};
    return set;
}

void TransitionMaterial::setSides(TransitionSide a, TransitionSide b)
{
    m_sideA = a;
    m_sideB = b;
}

void TransitionMaterial::setSources(YuvVideoMaterial *a, YuvVideoMaterial *b)
{
    setSides({a, nullptr}, {b, nullptr});
}

void TransitionMaterial::setState(const transitions::TransitionSpec &spec, double progress,
                                  const videoengine::TransitionAxis &axis, bool repeatA, bool repeatB)
{
    m_spec = spec;
    m_progress = progress;
    m_axis = axis;
    m_repeatA = repeatA;
    m_repeatB = repeatB;
}

} // namespace video
