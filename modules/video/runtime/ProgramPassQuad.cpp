#include "modules/video/runtime/ProgramPassQuad.h"

#include <QFile>

namespace video::detail {

QRhiVertexInputLayout quadInputLayout()
{
    QRhiVertexInputLayout layout;
    layout.setBindings({{4 * sizeof(float)}});
    layout.setAttributes({{0, 0, QRhiVertexInputAttribute::Float2, 0},
                          {0, 1, QRhiVertexInputAttribute::Float2, 2 * sizeof(float)}});
    return layout;
}

QShader loadShader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QShader::fromSerialized(file.readAll());
}

void bindUniformsAndSource(QRhiShaderResourceBindings *bindings, QRhiBuffer *uniforms, QRhiTexture *source,
                           QRhiSampler *sampler)
{
    bindings->setBindings(
        {QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::FragmentStage, uniforms),
         QRhiShaderResourceBinding::sampledTexture(1, QRhiShaderResourceBinding::FragmentStage, source, sampler)});
    bindings->updateResources(QRhiShaderResourceBindings::BindingsAreSorted);
}

} // namespace video::detail
