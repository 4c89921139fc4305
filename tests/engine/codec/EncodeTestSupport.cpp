#include "tests/engine/codec/EncodeTestSupport.h"

#include "engine/codec/H264Encoders.h"
#include "engine/codec/HardwareHooks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

extern char **environ;

namespace encodetest {
namespace {

std::uint8_t lumaAt(int x, int y, int index)
{
    // A slow diagonal drift with a little seeded grain.
    const unsigned grain = (unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(index) * 83492791u) % 7u;
    return std::uint8_t(40 + ((x + 2 * index) * 3 + y * 2) % 150 + grain);
}

std::uint8_t cbAt(int x, int y, int index)
{
    return std::uint8_t(100 + ((x + index) * 2 + y) % 50);
}

std::uint8_t crAt(int x, int y, int index)
{
    return std::uint8_t(110 + (x + (y + index) * 2) % 40);
}

std::atomic<int> g_deviceAttempts{0};

AVBufferRef *countingNoDevice()
{
    ++g_deviceAttempts;
    return nullptr;
}

} // namespace

RenderNodeScope::RenderNodeScope(bool withRenderNode)
{
    if (withRenderNode)
        std::ofstream(m_folder.file("renderD128")) << "not a device";
    g_deviceAttempts = 0;
    codec::detail::setRenderNodeFolder(m_folder.path());
    codec::detail::setHardwareDeviceFactory(&countingNoDevice);
}

RenderNodeScope::~RenderNodeScope()
{
    codec::detail::setHardwareDeviceFactory(nullptr);
    codec::detail::setRenderNodeFolder({});
}

int RenderNodeScope::deviceAttempts() const
{
    return g_deviceAttempts.load();
}

codec::OwnedFrame makePicture(int format, int width, int height, int index)
{
    codec::OwnedFrame frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = lumaAt(x, y, index);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            if (format == AV_PIX_FMT_NV12) {
                frame->data[1][y * frame->linesize[1] + 2 * x] = cbAt(x, y, index);
                frame->data[1][y * frame->linesize[1] + 2 * x + 1] = crAt(x, y, index);
            } else {
                frame->data[1][y * frame->linesize[1] + x] = cbAt(x, y, index);
                frame->data[2][y * frame->linesize[2] + x] = crAt(x, y, index);
            }
        }
    }
    return frame;
}

std::vector<std::uint8_t> nv12Buffer(int width, int height, int index, std::size_t stride)
{
    std::vector<std::uint8_t> buffer(stride * std::size_t(height) * 3 / 2, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer[std::size_t(y) * stride + std::size_t(x)] = lumaAt(x, y, index);
    std::uint8_t *chroma = buffer.data() + stride * std::size_t(height);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            chroma[std::size_t(y) * stride + std::size_t(2 * x)] = cbAt(x, y, index);
            chroma[std::size_t(y) * stride + std::size_t(2 * x + 1)] = crAt(x, y, index);
        }
    }
    return buffer;
}

std::vector<codec::OwnedFrame> decodeH264(const AVCodecParameters *parameters, const std::vector<Chunk> &chunks,
                                          std::string *error)
{
    std::vector<codec::OwnedFrame> pictures;
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!context || (parameters && avcodec_parameters_to_context(context, parameters) < 0)
        || avcodec_open2(context, decoder, nullptr) < 0) {
        avcodec_free_context(&context);
        *error = "no H.264 decoder";
        return pictures;
    }
    codec::OwnedPacket packet(av_packet_alloc());
    const auto receiveAll = [&] {
        for (;;) {
            codec::OwnedFrame picture(av_frame_alloc());
            const int result = avcodec_receive_frame(context, picture.get());
            if (result < 0) {
                if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && error->empty())
                    *error = "avcodec_receive_frame failed";
                return;
            }
            pictures.push_back(std::move(picture));
        }
    };
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        packet->data = const_cast<std::uint8_t *>(chunks[index].data);
        packet->size = chunks[index].size;
        if (avcodec_send_packet(context, packet.get()) < 0 && error->empty())
            *error = "avcodec_send_packet failed at packet " + std::to_string(index);
        receiveAll();
    }
    avcodec_send_packet(context, nullptr);
    receiveAll();
    packet->data = nullptr;
    packet->size = 0;
    avcodec_free_context(&context);
    return pictures;
}

std::string runTool(const std::vector<std::string> &arguments)
{
    int pipeEnds[2];
    if (arguments.empty() || pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return output;
}

} // namespace encodetest
