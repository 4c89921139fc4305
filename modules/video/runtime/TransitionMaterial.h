#pragma once

#include "engine/transitions/TransitionSpec.h"
#include "engine/videoengine/FoldQuads.h"

#include <QtQuick/QSGGeometry>
#include <QtQuick/QSGMaterial>

class QSGTexture;

namespace video {

class YuvVideoMaterial;

// One side of a running transition: a video picture, or an RGBA picture
// texture (a composed overlay area) when `rgbaTexture` is set.
struct TransitionSide
{
    YuvVideoMaterial *yuv = nullptr;
    QSGTexture *rgbaTexture = nullptr;
};

// Draws a running transition from side A (outgoing) to side B (incoming) in
// one pass: cross-fade, dip through transparent black, soft-edged wipe and
// push. Vertices carry both sides' texture coordinates and the position
// along the transition (see attributes()).
class TransitionMaterial : public QSGMaterial
{
public:
    TransitionMaterial();
    ~TransitionMaterial() override;

    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode mode) const override;
    int compare(const QSGMaterial *other) const override;

    // Position (x, y), tcA, tcB and the axis position u: 28 bytes a vertex.
    static const QSGGeometry::AttributeSet &attributes();

    void setSides(TransitionSide a, TransitionSide b);
    void setSources(YuvVideoMaterial *a, YuvVideoMaterial *b);
    void setState(const transitions::TransitionSpec &spec, double progress, const videoengine::TransitionAxis &axis,
                  bool repeatA, bool repeatB);

    const TransitionSide &sideA() const { return m_sideA; }
    const TransitionSide &sideB() const { return m_sideB; }
    const transitions::TransitionSpec &spec() const { return m_spec; }
    double progress() const { return m_progress; }
    const videoengine::TransitionAxis &axis() const { return m_axis; }
    bool repeatA() const { return m_repeatA; }
    bool repeatB() const { return m_repeatB; }

private:
    TransitionSide m_sideA;
    TransitionSide m_sideB;
    transitions::TransitionSpec m_spec;
    double m_progress = 0.0;
    videoengine::TransitionAxis m_axis{false, 1.0, 1.0};
    bool m_repeatA = false;
    bool m_repeatB = false;
};

// The vertex of attributes().
struct TransitionVertex
{
    float x, y;
    float ax, ay;
    float bx, by;
    float u;
};

} // namespace video
