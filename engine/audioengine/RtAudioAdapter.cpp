#include "engine/audioengine/RtAudioAdapter.h"

#include "engine/devices/QuietAudioLibraries.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace audioengine {

namespace {

// RtAudio hands its error callback neither the stream nor any user data, so
// the adapter whose stream reports is found through the reporting thread:
// the stream's audio thread marks itself on every block, and control calls
// mark the calling thread for their duration.
thread_local RtAudioAdapter *tReporting = nullptr;
thread_local bool tInControlCall = false;

bool isWarning(RtAudioError::Type type)
{
    return type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING;
}

} // namespace

class RtAudioAdapter::CallScope
{
public:
    explicit CallScope(RtAudioAdapter *adapter)
        : m_savedAdapter(tReporting), m_savedControl(tInControlCall)
    {
        tReporting = adapter;
        tInControlCall = true;
    }
    ~CallScope()
    {
        tReporting = m_savedAdapter;
        tInControlCall = m_savedControl;
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    RtAudioAdapter *m_savedAdapter;
    bool m_savedControl;
};

std::unique_ptr<RtAudioAdapter> RtAudioAdapter::create(RtAudio::Api api)
{
    // Asking RtAudio for an API it was built without makes it print a notice
    // and pick another one; ask first.
    devices::quietAudioLibraries();
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
        return nullptr;
    try {
        auto audio = std::make_unique<RtAudio>(api);
        if (audio->getCurrentApi() != api)
            return nullptr;
        // Enumeration on a machine without a sound card would otherwise print
        // every failed probe.
        audio->showWarnings(false);
        return std::unique_ptr<RtAudioAdapter>(new RtAudioAdapter(std::move(audio), api));
    } catch (const RtAudioError &) {
        return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

RtAudioAdapter::RtAudioAdapter(std::unique_ptr<RtAudio> audio, RtAudio::Api api)
    : m_audio(std::move(audio)), m_api(api)
{
}

RtAudioAdapter::~RtAudioAdapter()
{
    if (isStreamRunning())
        stopStream();
    closeStream();
}

std::vector<unsigned int> RtAudioAdapter::deviceIds()
{
    CallScope scope(this);
    std::vector<unsigned int> ids;
    try {
        const unsigned int count = m_audio->getDeviceCount();
        ids.reserve(count);
        for (unsigned int i = 0; i < count; ++i)
            ids.push_back(i);
    } catch (const RtAudioError &) {
        ids.clear();
    }
    return ids;
}

RtAudioAdapter::DeviceInfo RtAudioAdapter::deviceInfo(unsigned int deviceId)
{
    CallScope scope(this);
    DeviceInfo info;
    try {
        const RtAudio::DeviceInfo rt = m_audio->getDeviceInfo(deviceId);
        info.name = rt.name;
        info.outputChannels = rt.probed ? static_cast<int>(rt.outputChannels) : 0;
        info.preferredSampleRate = static_cast<int>(rt.preferredSampleRate);
    } catch (const RtAudioError &) {
        info = DeviceInfo{};
    }
    return info;
}

bool RtAudioAdapter::openStream(unsigned int deviceId, int channels, int sampleRate, unsigned int &bufferFrames,
                                BlockCallback callback, void *user)
{
    CallScope scope(this);
    m_errorText.clear();
    m_errorReported.store(false, std::memory_order_release);
    m_user.store(user, std::memory_order_seq_cst);
    m_callback.store(callback, std::memory_order_seq_cst);
    RtAudio::StreamParameters output;
    output.deviceId = deviceId;
    output.nChannels = static_cast<unsigned int>(channels);
    m_outputChannels.store(channels, std::memory_order_relaxed);
    output.firstChannel = 0;
    try {
        // No stream options: interleaved buffers. The error callback is the
        // last argument in this RtAudio release.
        m_audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(sampleRate),
                            &bufferFrames, &RtAudioAdapter::onBlock, this, nullptr, &RtAudioAdapter::onError);
    } catch (const RtAudioError &error) {
        m_errorText = error.getMessage();
    } catch (const std::exception &error) {
        m_errorText = error.what();
    }
    if (m_audio->isStreamOpen() && m_errorText.empty())
        return true;
    if (m_errorText.empty())
        m_errorText = "the stream did not open";
    closeStream();
    detachCallback();
    return false;
}

void RtAudioAdapter::detachCallback()
{
    m_callback.store(nullptr, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_inBlock.load(std::memory_order_seq_cst) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    m_user.store(nullptr, std::memory_order_seq_cst);
}

bool RtAudioAdapter::startStream()
{
    CallScope scope(this);
    m_errorText.clear();
    try {
        m_audio->startStream();
    } catch (const RtAudioError &error) {
        m_errorText = error.getMessage();
    } catch (const std::exception &error) {
        m_errorText = error.what();
    }
    // With an error callback installed RtAudio reports through it and
    // returns instead of throwing; the text then came from onError().
    if (m_errorText.empty() && m_audio->isStreamRunning())
        return true;
    if (m_errorText.empty())
        m_errorText = "the stream did not start";
    return false;
}

void RtAudioAdapter::stopStream()
{
    CallScope scope(this);
    try {
        if (!m_audio->isStreamRunning()) {
        } else if (m_api == RtAudio::UNIX_JACK) {
            // This release's JACK stopStream waits for the drain on a
            // condition without holding its mutex: undefined behaviour, and a
            // wake-up that comes early leaves it waiting for good. Aborting
            // skips that wait; nothing of ours needs the last block drained.
            m_audio->abortStream();
        } else {
            m_audio->stopStream();
        }
    } catch (const RtAudioError &) {
    } catch (const std::exception &) {
    }
}

void RtAudioAdapter::closeStream()
{
    CallScope scope(this);
    try {
        if (m_audio->isStreamOpen())
            m_audio->closeStream();
    } catch (const RtAudioError &) {
    } catch (const std::exception &) {
    }
}

bool RtAudioAdapter::isStreamOpen() const
{
    return m_audio->isStreamOpen();
}

bool RtAudioAdapter::isStreamRunning() const
{
    return m_audio->isStreamRunning();
}

int RtAudioAdapter::streamSampleRate()
{
    CallScope scope(this);
    try {
        return m_audio->isStreamOpen() ? static_cast<int>(m_audio->getStreamSampleRate()) : 0;
    } catch (const RtAudioError &) {
        return 0;
    }
}

int RtAudioAdapter::onBlock(void *output, void * /*input*/, unsigned int frames, double /*streamTime*/,
                            RtAudioStreamStatus status, void *user)
{
    auto *self = static_cast<RtAudioAdapter *>(user);
    tReporting = self;
    // Entered before the callback is read, so detachCallback() either sees
    // this block in flight or this block sees no callback.
    self->m_inBlock.fetch_add(1, std::memory_order_seq_cst);
    int result = 0;
    if (const BlockCallback callback = self->m_callback.load(std::memory_order_seq_cst)) {
        result = callback(static_cast<float *>(output), frames, status != 0,
                          self->m_user.load(std::memory_order_seq_cst));
    } else {
        // Nobody listens any more: play silence.
        const auto channels = static_cast<std::size_t>(self->m_outputChannels.load(std::memory_order_relaxed));
        std::fill_n(static_cast<float *>(output), static_cast<std::size_t>(frames) * channels, 0.0f);
    }
    self->m_inBlock.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

void RtAudioAdapter::onError(RtAudioError::Type type, const std::string &text)
{
    RtAudioAdapter *self = tReporting;
    if (self == nullptr || isWarning(type))
        return;
    // The text is kept only for a control call in progress; the audio thread
    // must not touch the control side's string.
    if (tInControlCall)
        self->m_errorText = text;
    self->m_errorReported.store(true, std::memory_order_release);
}

} // namespace audioengine
