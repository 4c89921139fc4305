#include "modules/library/scanning/ThumbnailGenerator.h"

#include "engine/codec/Demuxer.h"
#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/RgbaConverter.h"
#include "engine/codec/VideoDecoder.h"
#include "engine/codec/VideoFrameRef.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/frame.h>
}

namespace {

constexpr qint64 kSecondNs = 1'000'000'000;

// Written beside the target and moved over it only when complete.
bool writeThumbnail(const QImage &image, const QString &thumbnailPath)
{
    QSaveFile file(thumbnailPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "JPG", ThumbnailGenerator::kJpegQuality)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool holdsPicture(const codec::VideoFrameRef &frame)
{
    return !frame.empty() && frame.frame->data[0] != nullptr;
}

// The frame to keep: the first at or after the target ends the search;
// before it, the latest one seen.
class FramePicker
{
public:
    explicit FramePicker(qint64 targetNs)
        : m_targetNs(targetNs)
    {
    }

    void offer(codec::VideoFrameRef &&frame)
    {
        if (frame.presentationNs >= m_targetNs) {
            m_chosen = std::move(frame);
            m_done = true;
        } else if (!holdsPicture(m_chosen) || frame.presentationNs > m_chosen.presentationNs) {
            m_chosen = std::move(frame);
        }
    }

    bool done() const { return m_done; }
    const codec::VideoFrameRef &chosen() const { return m_chosen; }

private:
    qint64 m_targetNs;
    codec::VideoFrameRef m_chosen;
    bool m_done = false;
};

void drain(codec::VideoDecoder &decoder, FramePicker &picker)
{
    while (!picker.done()) {
        codec::VideoFrameRef frame;
        if (decoder.receiveFrame(&frame) != codec::VideoDecoder::kFrame)
            return;
        picker.offer(std::move(frame));
    }
}

QSize fitted(const QSize &source, const QSize &box)
{
    return source.scaled(box, Qt::KeepAspectRatio);
}

} // namespace

bool ThumbnailGenerator::generateFromImage(const QString &sourcePath, const QString &thumbnailPath, const QSize &box,
                                           QSize *sourceSize)
{
    QImage image;
    if (!image.load(sourcePath))
        return false;
    if (sourceSize)
        *sourceSize = image.size();
    return writeThumbnail(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation), thumbnailPath);
}

std::optional<qint64> ThumbnailGenerator::seekTarget(qint64 durationNs)
{
    if (durationNs <= 0)
        return kSecondNs;
    if (durationNs <= kSecondNs)
        return std::nullopt;
    return std::max(durationNs / 10, kSecondNs);
}

bool ThumbnailGenerator::generateFromVideo(const QString &sourcePath, const QString &thumbnailPath, const QSize &box,
                                           QSize *sourceSize)
{
    codec::Demuxer demuxer;
    if (!demuxer.open(sourcePath.toStdString()) || demuxer.videoStream().index < 0)
        return false;
    codec::VideoDecoder decoder;
    if (!decoder.open(demuxer.formatContext(), demuxer.videoStream(), codec::HardwarePreference::Software, false))
        return false;

    const AVFormatContext *context = demuxer.formatContext();
    const qint64 durationNs = context->duration == AV_NOPTS_VALUE
                                  ? 0
                                  : av_rescale_q(context->duration, AV_TIME_BASE_Q, AVRational{1, 1'000'000'000});
    const std::optional<qint64> target = seekTarget(durationNs);
    if (target && demuxer.seek(*target))
        decoder.flush();

    FramePicker picker(target.value_or(0));
    const codec::OwnedPacket packet(av_packet_alloc());
    if (!packet)
        return false;
    const int videoIndex = demuxer.videoStream().index;
    while (!picker.done() && demuxer.readPacket(packet.get())) {
        if (packet->stream_index != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        const bool taken = decoder.sendPacket(packet.get());
        av_packet_unref(packet.get());
        if (!taken)
            return false;
        drain(decoder, picker);
    }
    if (!picker.done()) {
        // Packets the codec could not take yet go in before the end is signalled.
        for (int round = 0; decoder.heldPacketCount() > 0 && round < 64 && !picker.done(); ++round)
            drain(decoder, picker);
        if (decoder.heldPacketCount() == 0 && decoder.sendEndOfStream())
            drain(decoder, picker);
    }
    const codec::VideoFrameRef &chosen = picker.chosen();
    if (!holdsPicture(chosen))
        return false;

    codec::RgbaConverter converter;
    std::vector<std::uint8_t> rgba;
    if (!converter.toRgba(chosen.frame, &rgba))
        return false;
    const int width = chosen.frame->width;
    const int height = chosen.frame->height;
    const QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    if (sourceSize)
        *sourceSize = QSize(width, height);
    return writeThumbnail(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation), thumbnailPath)
           && QFileInfo::exists(thumbnailPath);
}

bool ThumbnailGenerator::needsRegeneration(const QString &thumbnailPath, const QSize &sourceSize)
{
    if (!QFileInfo::exists(thumbnailPath))
        return false;
    const QSize size = QImageReader(thumbnailPath).size();
    if (size.width() < 0 || size.height() < 0)
        return true;
    if (size.width() == 160 && size.height() <= 88)
        return true;
    if (sourceSize.width() >= 1 && sourceSize.height() >= 1)
        return size.width() + 2 < fitted(sourceSize, kThumbnailMaxSize).width();
    return false;
}

QSize ThumbnailGenerator::probeVideoSize(const QString &path)
{
    codec::Demuxer demuxer;
    if (!demuxer.open(path.toStdString()) || demuxer.videoStream().index < 0)
        return QSize(-1, -1);
    return QSize(demuxer.videoStream().width, demuxer.videoStream().height);
}

QString ThumbnailGenerator::cachePathForEntry(const QString &mediaId, const QString &folder)
{
    return folder + QLatin1Char('/') + mediaId + QStringLiteral("_thumb.jpg");
}

QString ThumbnailGenerator::regeneratedPathForEntry(const QString &mediaId, const QString &folder)
{
    return folder + QLatin1Char('/') + mediaId + QStringLiteral("_thumb_v2.jpg");
}

bool ThumbnailGenerator::isRegeneratedPath(const QString &path)
{
    return path.endsWith(QStringLiteral("_thumb_v2.jpg"), Qt::CaseSensitive);
}
