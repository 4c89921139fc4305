#include "tests/engine/codec/TranscodeTestSupport.h"

#include "tests/engine/codec/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace transcodetest {

const std::string &clipFolder()
{
    static fixtures::TempFolder *folder = new fixtures::TempFolder; // lives as long as the process
    return folder->path();
}

bool exists(const std::string &path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string clip(const std::string &name, const std::vector<std::string> &arguments)
{
    const std::string path = clipFolder() + "/" + name;
    if (exists(path))
        return path;
    std::vector<std::string> all = arguments;
    all.push_back(path);
    std::string error;
    if (!fixtures::runFfmpeg(all, &error)) {
        ADD_FAILURE() << "ffmpeg could not make " << name << ": " << error;
        return {};
    }
    return path;
}

std::string joinedTsClip(const std::string &name, const std::vector<std::string> &first,
                         const std::vector<std::string> &second)
{
    const std::string path = clipFolder() + "/" + name;
    if (exists(path))
        return path;
    std::vector<std::string> late = second;
    late.insert(late.end(), {"-output_ts_offset", "2"});
    const std::string a = clip(name + ".a.ts", first);
    const std::string b = clip(name + ".b.ts", late);
    if (a.empty() || b.empty())
        return {};
    std::ofstream out(path, std::ios::binary);
    out << fileBytes(a) << fileBytes(b);
    return out ? path : std::string();
}

std::vector<std::string> videoInput(int seconds, const std::string &size)
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
}

std::vector<std::string> sineInput(int seconds, int rate, int channels)
{
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
            "-ac", std::to_string(channels)};
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool remux(const std::string &source, const std::string &destination,
           const std::function<bool(AVPacket &, const AVStream &)> &edit,
           const std::function<void(AVStream &, const AVStream &)> &prepare)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext *out = nullptr;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0
              && avformat_alloc_output_context2(&out, nullptr, nullptr, destination.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream *stream = avformat_new_stream(out, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) {
            stream->codecpar->codec_tag = 0;
            stream->time_base = in->streams[i]->time_base;
            if (prepare)
                prepare(*stream, *in->streams[i]);
        }
    }
    ok = ok && avio_open(&out->pb, destination.c_str(), AVIO_FLAG_WRITE) >= 0
         && avformat_write_header(out, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    while (ok && av_read_frame(in, packet) >= 0) {
        const AVStream &stream = *in->streams[packet->stream_index];
        if (edit(*packet, stream)) {
            av_packet_rescale_ts(packet, stream.time_base, out->streams[packet->stream_index]->time_base);
            ok = av_interleaved_write_frame(out, packet) >= 0;
        }
        av_packet_unref(packet);
    }
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok;
}

std::vector<StreamRead> readStreams(const std::string &path)
{
    std::vector<StreamRead> streams;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return streams;
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        StreamRead read;
        read.codecId = stream->codecpar->codec_id;
        read.codecType = stream->codecpar->codec_type;
        read.timeBaseNum = stream->time_base.num;
        read.timeBaseDen = stream->time_base.den;
        read.channels = stream->codecpar->ch_layout.nb_channels;
        read.hasDisplayMatrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr) != nullptr;
        streams.push_back(read);
    }
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        StreamRead &read = streams[std::size_t(packet->stream_index)];
        read.packets += 1;
        read.bytes += packet->size;
        read.crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), read.crc, packet->data, std::size_t(packet->size));
        read.pts.push_back(packet->pts);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return streams;
}

} // namespace transcodetest
