#pragma once

#include "engine/codec/EncoderUpload.h"
#include "engine/codec/FfmpegOwners.h"
#include "engine/codec/FileEncoderConfig.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AVBSFContext;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;

namespace codec::detail {

// Encodes the decoded pictures of one source video into H.264 packets for a
// MOV muxer, on one rung of the encoder ladder with the file settings (High
// profile, no B-frames, parameter sets in the extradata). Every packet goes
// through FFmpeg's "h264_metadata" filter, so the stream carries the source's
// colour description and pixel aspect ratio whatever the encoder writes. Each
// picture's duration reaches the packet with its timestamp.
//
// Calling order: open; encode every picture in presentation order; finish
// once; read parameters() after open, before the muxer writes its header.
// One thread uses an encoder; nothing throws: failures return false and
// leave their text in lastError().
class FileVideoEncoder
{
public:
    FileVideoEncoder();
    ~FileVideoEncoder();
    FileVideoEncoder(const FileVideoEncoder &) = delete;
    FileVideoEncoder &operator=(const FileVideoEncoder &) = delete;

    // Closes, then opens `rung`; a failed open leaves the encoder closed.
    bool open(const FileEncoderConfig &config, const std::string &rung);

    // Sends one picture (referenced, not copied) and appends every packet
    // that is ready.
    bool encode(const AVFrame *picture, std::vector<OwnedPacket> *out);

    // Ends the stream and appends the remaining packets.
    bool finish(std::vector<OwnedPacket> *out);

    // The filtered stream's parameters for the muxer; null when closed.
    const AVCodecParameters *parameters() const;

    // The pixel format pictures must have: NV12 when open, -1 when closed.
    int inputFormat() const;

    const std::string &name() const { return m_name; }
    const std::string &lastError() const { return m_lastError; }

    void close();

private:
    bool fail(std::string text);
    bool configureFilter(const FileEncoderConfig &config);
    bool collect(bool flushing, std::vector<OwnedPacket> *out);
    bool takeFiltered(std::vector<OwnedPacket> *out);

    AVCodecContext *m_context = nullptr;
    AVBSFContext *m_filter = nullptr;
    AVFrame *m_staging = nullptr;
    std::map<std::int64_t, std::int64_t> m_pendingDurations; // pts -> duration, time base units
    std::string m_name;
    std::string m_lastError;
    EncoderUpload m_upload;
};

} // namespace codec::detail
