#pragma once

#include <RtAudio.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace audioengine {

// The calls the RtAudio backend expects, over the RtAudio release this
// platform ships: device ids to enumerate, error values instead of
// exceptions, an error callback that knows its stream, and a flag that an
// error (not a warning) arrived after the stream opened. Include only from
// backend sources: it brings in RtAudio's header.
class RtAudioAdapter
{
public:
    struct DeviceInfo
    {
        std::string name;
        int outputChannels = 0;
        int preferredSampleRate = 0; // 0 when RtAudio could not tell
    };

    // Fills `frames` interleaved float frames into `output`; `underflow` is
    // RtAudio's status flag. The result goes back to RtAudio (0 keeps the
    // stream running).
    using BlockCallback = int (*)(float *output, unsigned int frames, bool underflow, void *user);

    // None when this RtAudio build lacks the API or would fall back to
    // another one.
    static std::unique_ptr<RtAudioAdapter> create(RtAudio::Api api);

    ~RtAudioAdapter();
    RtAudioAdapter(const RtAudioAdapter &) = delete;
    RtAudioAdapter &operator=(const RtAudioAdapter &) = delete;

    RtAudio::Api currentApi() const { return m_api; }

    // Enumeration probes the devices again on every call; an id is only good
    // until the device list changes.
    std::vector<unsigned int> deviceIds();
    DeviceInfo deviceInfo(unsigned int deviceId);

    // Opens an output stream of 32-bit float interleaved frames. On success
    // `bufferFrames` holds what RtAudio chose. On failure errorText() says why.
    bool openStream(unsigned int deviceId, int channels, int sampleRate, unsigned int &bufferFrames,
                    BlockCallback callback, void *user);
    bool startStream();
    void stopStream();
    // Closes only a stream that is still open: RtAudio closes some streams
    // itself (a JACK server that goes away).
    void closeStream();

    // Our callback is no longer called once this returns (it waits, bounded,
    // for a block in flight); for a stream left to the audio library after
    // its owner has gone.
    void detachCallback();

    bool isStreamOpen() const;
    bool isStreamRunning() const;
    int streamSampleRate();

    // A non-warning error arrived through the error callback since the stream
    // opened. RtAudio stops the stream itself on such an error.
    bool errorReported() const { return m_errorReported.load(std::memory_order_acquire); }
    std::string errorText() const { return m_errorText; }

private:
    RtAudioAdapter(std::unique_ptr<RtAudio> audio, RtAudio::Api api);

    static int onBlock(void *output, void *input, unsigned int frames, double streamTime,
                       RtAudioStreamStatus status, void *user);
    static void onError(RtAudioError::Type type, const std::string &text);

    class CallScope;

    std::unique_ptr<RtAudio> m_audio;
    RtAudio::Api m_api;
    // Written on the control side, read on the audio thread; detaching waits
    // for a block in flight (m_inBlock) to leave.
    std::atomic<BlockCallback> m_callback{nullptr};
    std::atomic<void *> m_user{nullptr};
    std::atomic<int> m_inBlock{0};
    std::atomic<int> m_outputChannels{0};
    std::string m_errorText; // control side only
    std::atomic<bool> m_errorReported{false};
};

} // namespace audioengine
