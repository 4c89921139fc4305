#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

namespace codec::detail {

// True for the audio codecs whose packets a MOV file carries unchanged.
bool copiesIntoMov(int codecId);

// True when FFmpeg knows an exact number of bits per sample for the codec.
bool isPcmCodec(int codecId);

// Continues a reflected CRC-32 (polynomial 0xEDB88320) over `size` bytes,
// with no inversion before or after, so accounts can be compared piecewise.
std::uint32_t payloadCrc(std::uint32_t crc, const std::uint8_t *data, std::size_t size);

// What was handed to the muxer for one carried audio stream.
struct CarriedStream
{
    int sourceIndex = -1;
    int outputIndex = -1;
    bool decodedToPcm = false;
    bool pcmPayload = false;
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
    std::uint32_t crc = 0;
    std::vector<std::int64_t> pts; // output time base, writing order; only without PCM payload
};

// Adds `packet`'s payload (and pts, when the payload is not PCM) to `stream`.
void accountPacket(CarriedStream &stream, const AVPacket &packet);

// `pts` less its first value: timestamps as a MOV track reads them back.
std::vector<std::int64_t> fromFirst(std::vector<std::int64_t> pts);

// True when `written` (read back from a file) holds exactly what `handed`
// recorded: bytes and CRC for PCM payloads, else packets, CRC and the pts
// counted from the first.
bool sameAccount(const CarriedStream &handed, const CarriedStream &written);

// Carries every audio stream of a source into a MOV output for one transcode
// attempt: copied where MOV takes the codec, else decoded to interleaved PCM.
// Every packet handed to the muxer is accounted, so the written file can be
// checked against it. Calling order: addStreams once before the header is
// written; push every audio packet after it; finish once before the trailer.
class AudioCarrier
{
public:
    struct Route
    {
        AVCodecContext *decoder = nullptr; // absent for a copied stream
        int timeBaseNum = 1;
        int timeBaseDen = 1;
        int packedFormat = -1;
        int sampleFormat = -1;
        int sampleRate = 0;
        int channels = 0;
        std::int64_t startTime = 0;
        bool started = false;
        std::int64_t startSample = 0;
        std::int64_t samplesWritten = 0;
    };

    AudioCarrier() = default;
    ~AudioCarrier();
    AudioCarrier(const AudioCarrier &) = delete;
    AudioCarrier &operator=(const AudioCarrier &) = delete;

    bool addStreams(AVFormatContext *source, AVFormatContext *output);
    bool push(const AVPacket *packet, AVFormatContext *output);
    bool finish(AVFormatContext *output);

    bool carries(int sourceIndex) const;
    const std::vector<CarriedStream> &streams() const { return m_streams; }
    // "copy", "pcm", "copy+pcm", or empty when nothing is carried.
    std::string summary() const;
    const std::string &lastError() const { return m_lastError; }
    bool layoutChanged() const { return m_layoutChanged; }

private:
    bool fail(std::string text);
    bool write(std::size_t stream, AVPacket *packet, AVFormatContext *output);
    bool drainDecoder(std::size_t stream, AVFormatContext *output);

    std::vector<CarriedStream> m_streams;
    std::vector<Route> m_routes;
    std::string m_lastError;
    bool m_layoutChanged = false;
};

} // namespace codec::detail
