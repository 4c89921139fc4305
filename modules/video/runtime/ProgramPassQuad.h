#pragma once

#include <QString>
#include <QtGui/private/qrhi_p.h>

namespace video::detail {

// Two triangles over the whole target, four floats a vertex: position x, y
// and texture coordinate u, v. v runs down the picture, so the source's top
// lands in the target's first rows on every graphics API.
inline constexpr float kQuad[24] = {
    -1.f, -1.f, 0.f, 1.f, 1.f, -1.f, 1.f, 1.f, -1.f, 1.f, 0.f, 0.f,
    -1.f, 1.f,  0.f, 0.f, 1.f, -1.f, 1.f, 1.f, 1.f,  1.f, 1.f, 0.f,
};

// The vertex layout of kQuad: binding 0 of stride 16, position at location 0,
// texture coordinate at location 1.
QRhiVertexInputLayout quadInputLayout();

// A baked shader package from the program's resources; invalid when the file
// is missing or unreadable.
QShader loadShader(const QString &path);

// Points a pass's bindings at its uniform buffer (binding 0) and the texture
// it converts (binding 1), both read by the fragment stage.
void bindUniformsAndSource(QRhiShaderResourceBindings *bindings, QRhiBuffer *uniforms, QRhiTexture *source,
                           QRhiSampler *sampler);

} // namespace video::detail
