#include "modules/video/runtime/PlaneTexture.h"

#include "modules/video/runtime/HardwareFrameTextures.h"
#include "modules/video/runtime/RenderLogging.h"

#include <QRect>

#include <atomic>

namespace video {
namespace {

std::atomic<bool> g_warnedUnsupported{false};
std::atomic<bool> g_warnedPlaneView{false};
std::atomic<bool> g_warnedCreateFrom{false};
std::atomic<bool> g_warnedCreate{false};
std::atomic<bool> g_warnedDropped{false};

int bytesPerTexel(QRhiTexture::Format format)
{
    switch (format) {
    case QRhiTexture::RGBA8: return 4;
    case QRhiTexture::R8: return 1;
    case QRhiTexture::RG8: return 2;
    case QRhiTexture::R16: return 2;
    case QRhiTexture::RG16: return 4;
    default: return 0;
    }
}

bool fits(const QByteArray &bytes, QRhiTexture::Format format, QSize size)
{
    const qint64 expected = PlaneTexture::packedBytes(format, size);
    return expected > 0 && bytes.size() == expected;
}

} // namespace

PlaneTexture::PlaneTexture(QRhiTexture::Format format)
    : m_format(format)
{
}

PlaneTexture::~PlaneTexture() = default;

qint64 PlaneTexture::packedBytes(QRhiTexture::Format format, QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    return qint64(size.width()) * size.height() * bytesPerTexel(format);
}

void PlaneTexture::setData(QByteArray bytes, QSize size, std::shared_ptr<const void> keepAlive)
{
    m_external = nullptr;
    if (m_nativeObject != 0) {
        m_nativeObject = 0;
        m_nativePlane = 0;
        m_nativeLayout = 0;
        m_nativeDirty = true;
    }
    // The bytes go before their owner: a zero-copy array points into it.
    m_pendingBytes = std::move(bytes);
    m_keepAlive = std::move(keepAlive);
    m_size = size;
    m_uploadPending = true;
    m_patches.clear();
}

void PlaneTexture::patch(QPoint at, QByteArray bytes, QSize size)
{
    if (m_nativeObject != 0 || m_external)
        return;
    if (m_size.width() <= 0 || m_size.height() <= 0 || size.width() <= 0 || size.height() <= 0)
        return;
    if (!QRect(QPoint(0, 0), m_size).contains(QRect(at, size)))
        return;
    if (bytes.size() != packedBytes(m_format, size))
        return;
    m_patches.append({at, std::move(bytes), size});
}

void PlaneTexture::setNativeTexture(quint64 object, QSize size, int plane, int layout)
{
    m_external = nullptr;
    if (object != m_nativeObject || size != m_size || plane != m_nativePlane)
        m_nativeDirty = true;
    m_nativeObject = object;
    m_size = size;
    m_nativePlane = plane;
    m_nativeLayout = layout;
    m_pendingBytes.clear();
    m_keepAlive.reset();
    m_uploadPending = false;
}

void PlaneTexture::setExternal(QRhiTexture *texture)
{
    m_external = texture;
}

void PlaneTexture::setFormat(QRhiTexture::Format format)
{
    if (format == m_format)
        return;
    m_format = format;
    if (m_nativeObject != 0)
        m_nativeDirty = true;
    else
        m_uploadPending = !m_pendingBytes.isEmpty() && fits(m_pendingBytes, m_format, m_size);
}

qint64 PlaneTexture::comparisonKey() const
{
    return qint64(reinterpret_cast<quintptr>(this));
}

QRhiTexture *PlaneTexture::rhiTexture() const
{
    return m_external ? m_external : m_texture.get();
}

QSize PlaneTexture::textureSize() const
{
    return m_external ? m_external->pixelSize() : m_size;
}

bool PlaneTexture::hasAlphaChannel() const
{
    return m_format == QRhiTexture::RGBA8;
}

bool PlaneTexture::hasMipmaps() const
{
    return false;
}

bool PlaneTexture::recreate(QRhi *rhi, QRhiTexture::Format textureFormat)
{
    if (!rhi->isTextureFormatSupported(textureFormat)) {
        if (detail::firstTime(g_warnedUnsupported))
            qCWarning(lcAvRender, "PlaneTexture: RHI backend does not support texture format %d — frames skipped",
                      int(textureFormat));
        return false;
    }
    m_texture.reset(rhi->newTexture(textureFormat, m_size, 1, {}));
    if (m_nativeObject != 0) {
        if (!m_texture->createFrom({m_nativeObject, m_nativeLayout})) {
            if (detail::firstTime(g_warnedCreateFrom))
                qCWarning(lcAvRender, "PlaneTexture: createFrom() failed for native object %llu (format %d, size %dx%d)",
                          static_cast<unsigned long long>(m_nativeObject), int(textureFormat), m_size.width(),
                          m_size.height());
            m_texture.reset();
            return false;
        }
        if (m_nativePlane != 0
            && !HardwareFrameTextures::finalizeNativePlaneView(rhi, m_texture.get(), m_nativePlane,
                                                               m_format == QRhiTexture::RG16)
            && detail::firstTime(g_warnedPlaneView)) {
            qCWarning(lcAvRender, "PlaneTexture: could not view plane 1 of native object %llu — chroma is wrong",
                      static_cast<unsigned long long>(m_nativeObject));
        }
        m_nativeDirty = false;
        return true;
    }
    if (!m_texture->create()) {
        if (detail::firstTime(g_warnedCreate))
            qCWarning(lcAvRender, "PlaneTexture: create() failed (format %d, size %dx%d)", int(textureFormat),
                      m_size.width(), m_size.height());
        m_texture.reset();
        return false;
    }
    m_uploadPending = true;
    m_nativeDirty = false;
    return true;
}

void PlaneTexture::uploadWhole(QRhiResourceUpdateBatch *batch)
{
    if (fits(m_pendingBytes, m_format, m_size)) {
        QRhiTextureSubresourceUploadDescription data(m_pendingBytes);
        batch->uploadTexture(m_texture.get(), QRhiTextureUploadDescription({0, 0, data}));
    } else {
        if (detail::firstTime(g_warnedDropped))
            qCWarning(lcAvRender,
                      "PlaneTexture: dropped %lld bytes packed for another format — format %d at %dx%d wants %lld",
                      static_cast<long long>(m_pendingBytes.size()), int(m_format), m_size.width(), m_size.height(),
                      static_cast<long long>(packedBytes(m_format, m_size)));
        m_pendingBytes.clear();
        m_keepAlive.reset();
    }
    m_uploadPending = false;
}

void PlaneTexture::commitTextureOperations(QRhi *rhi, QRhiResourceUpdateBatch *batch)
{
    if (m_external || !rhi || !batch || m_size.width() < 1 || m_size.height() < 1)
        return;
    const bool native = m_nativeObject != 0;
    // Bytes packed for another format are never uploaded into the texture
    // that exists: they would be read as the wrong texels.
    if (!native && m_texture && !m_pendingBytes.isEmpty() && !fits(m_pendingBytes, m_format, m_size))
        return;

    QRhiTexture::Format textureFormat = m_format;
    if (native && m_nativePlane == 1)
        textureFormat = m_format == QRhiTexture::RG16 ? QRhiTexture::R16 : QRhiTexture::R8;

    const bool stale = !m_texture || m_texture->pixelSize() != m_size || m_texture->format() != textureFormat;
    if (m_nativeDirty || stale) {
        if (!recreate(rhi, textureFormat) || native)
            return;
    }
    if (native)
        return;

    if (m_uploadPending && m_texture)
        uploadWhole(batch);
    if (m_texture) {
        const QRect inside(QPoint(0, 0), m_texture->pixelSize());
        for (const Patch &patch : std::as_const(m_patches)) {
            if (!inside.contains(QRect(patch.at, patch.size)))
                continue;
            QRhiTextureSubresourceUploadDescription data(patch.bytes);
            data.setDestinationTopLeft(patch.at);
            data.setSourceSize(patch.size);
            batch->uploadTexture(m_texture.get(), QRhiTextureUploadDescription({0, 0, data}));
        }
    }
    m_patches.clear();
}

} // namespace video
