#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QtGui/private/qrhi_p.h>
#include <QtQuick/QSGTexture>

#include <memory>

namespace video {

// One picture plane for the scene graph, in one of three modes: bytes (a
// tightly packed CPU copy, uploaded whole or patched in rectangles), an
// external RHI texture owned elsewhere, or a native GPU texture wrapped by
// handle. The RHI texture is made and filled on the render thread when a
// material commits the plane.
class PlaneTexture : public QSGTexture
{
    Q_OBJECT
public:
    struct Patch
    {
        QPoint at;
        QByteArray bytes;
        QSize size;
    };

    explicit PlaneTexture(QRhiTexture::Format format);
    ~PlaneTexture() override;

    // Width × height × bytes per texel for R8, RG8, R16, RG16 and RGBA8; 0
    // for every other format and for an empty size.
    static qint64 packedBytes(QRhiTexture::Format format, QSize size);

    // `keepAlive` owns the memory behind `bytes` when the array does not
    // (a zero-copy frame); it is released with the bytes.
    void setData(QByteArray bytes, QSize size, std::shared_ptr<const void> keepAlive = {});
    void patch(QPoint at, QByteArray bytes, QSize size);
    void setNativeTexture(quint64 object, QSize size, int plane, int layout);
    void setExternal(QRhiTexture *texture);
    void setFormat(QRhiTexture::Format format);

    qint64 comparisonKey() const override;
    QRhiTexture *rhiTexture() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override;
    bool hasMipmaps() const override;
    void commitTextureOperations(QRhi *rhi, QRhiResourceUpdateBatch *batch) override;

    QRhiTexture::Format format() const { return m_format; }
    QSize size() const { return m_size; }
    const QByteArray &pendingBytes() const { return m_pendingBytes; }
    bool uploadPending() const { return m_uploadPending; }
    const QList<Patch> &patches() const { return m_patches; }
    QRhiTexture *external() const { return m_external; }
    quint64 nativeObject() const { return m_nativeObject; }
    bool nativeDirty() const { return m_nativeDirty; }
    bool holdsKeepAlive() const { return m_keepAlive != nullptr; }

private:
    bool recreate(QRhi *rhi, QRhiTexture::Format textureFormat);
    void uploadWhole(QRhiResourceUpdateBatch *batch);

    QRhiTexture::Format m_format;
    QSize m_size{-1, -1};
    QByteArray m_pendingBytes;
    std::shared_ptr<const void> m_keepAlive;
    bool m_uploadPending = false;
    QList<Patch> m_patches;
    QRhiTexture *m_external = nullptr;
    quint64 m_nativeObject = 0;
    int m_nativePlane = 0;
    int m_nativeLayout = 0;
    bool m_nativeDirty = false;
    std::unique_ptr<QRhiTexture> m_texture;
};

} // namespace video
