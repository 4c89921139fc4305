#include "engine/analysis/TrackAnalyzer.h"

#include "engine/analysis/AnalysisLogging.h"
#include "engine/codec/AudioDecoder.h"
#include "engine/codec/Demuxer.h"
#include "engine/rt/SpscRing.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <ebur128.h>
#include <soundtouch/BPMDetect.h>

struct TrackAnalyzer::LoudnessState
{
    ebur128_state *state = nullptr;
    ~LoudnessState()
    {
        if (state)
            ebur128_destroy(&state);
    }
};

namespace {

constexpr std::uint64_t kRingFrames = 65536;
constexpr std::uint64_t kChunkFrames = 4096;
// Momentary, short-term, integrated, loudness range, sample peak and true
// peak, without the histogram.
constexpr int kLoudnessModes = 63;

struct ContainerTags
{
    QString title;
    QString artist;
    QString album;
};

QString tagValue(const AVDictionary *dictionary, const char *key)
{
    const AVDictionaryEntry *entry = av_dict_get(dictionary, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

ContainerTags readContainerTags(const AVFormatContext *context, const AVStream *audio)
{
    ContainerTags tags;
    const auto read = [&](const char *key) {
        QString value = context ? tagValue(context->metadata, key) : QString();
        if (value.isNull() && audio)
            value = tagValue(audio->metadata, key);
        return value;
    };
    tags.title = read("title");
    tags.artist = read("artist");
    tags.album = read("album");
    return tags;
}

const AVStream *audioStreamOf(const codec::Demuxer &demuxer)
{
    const AVFormatContext *context = demuxer.formatContext();
    const int index = demuxer.audioStream().index;
    if (!context || index < 0 || index >= static_cast<int>(context->nb_streams))
        return nullptr;
    return context->streams[index];
}

void applyTags(TrackAnalyzer::AnalysisResult &result, const ContainerTags &tags)
{
    result.title = tags.title;
    result.artist = tags.artist;
    result.album = tags.album;
}

} // namespace

TrackAnalyzer::AnalysisState::AnalysisState() = default;
TrackAnalyzer::AnalysisState::~AnalysisState() = default;

TrackAnalyzer::TrackAnalyzer(QObject *parent)
    : QObject(parent)
{
}

TrackAnalyzer::~TrackAnalyzer()
{
    cancel();
}

void TrackAnalyzer::cancel()
{
    m_cancel.store(true);
}

TrackAnalyzer::AnalysisResult TrackAnalyzer::analyzeSync(const QString &path, int blockSize, const Progress &progress,
                                                         double durationHint)
{
    m_cancel.store(false);
    AnalysisState state;
    state.blockSize = blockSize > 0 ? blockSize : kDefaultBlockSize;
    state.lowpass = Biquad::lowpass(kSampleRate, 250.0, 0.707);
    state.bandpass = Biquad::bandpass(kSampleRate, 790.0, 0.7);
    state.highpass = Biquad::highpass(kSampleRate, 2500.0, 0.707);
    if (durationHint > 0)
        state.framesExpected = static_cast<std::uint64_t>(durationHint * kSampleRate);
    AnalysisResult &result = state.result;
    const auto failed = [&state](const QString &error) {
        state.result.error = error;
        return state.result;
    };

    if (!QFileInfo::exists(path))
        return failed(QStringLiteral("File not found: %1").arg(path));

    const std::string localPath = path.toStdString();
    {
        codec::Demuxer demuxer;
        if (!demuxer.open(localPath)) {
            const QString text = QString::fromStdString(demuxer.lastError());
            return failed(text.isEmpty() ? QStringLiteral("Could not open %1").arg(path) : text);
        }
        if (demuxer.audioStream().index < 0) {
            demuxer.close();
            AnalysisResult described = discoverSync(path);
            described.success = true;
            if (progress)
                progress(1.0);
            return described;
        }
        applyTags(result, readContainerTags(demuxer.formatContext(), audioStreamOf(demuxer)));
    }

    codec::AudioDecoder decoder;
    if (!decoder.open(localPath, kSampleRate, kChannels))
        return failed(QString::fromStdString(decoder.lastError()));

    state.loudness = std::make_unique<LoudnessState>();
    state.loudness->state = ebur128_init(kChannels, kSampleRate, kLoudnessModes);
    if (!state.loudness->state)
        return failed(QStringLiteral("Failed to initialize libebur128"));

    if (decoder.durationNs() > 0) {
        result.duration = static_cast<double>(decoder.durationNs()) / 1e9;
        state.framesExpected = static_cast<std::uint64_t>(result.duration * kSampleRate);
    }

    rt::SpscRing ring(kChannels, kRingFrames);
    std::vector<float> left(kChunkFrames), right(kChunkFrames), interleaved(kChunkFrames * kChannels);
    float *const planes[kChannels] = {left.data(), right.data()};
    soundtouch::BPMDetect tempo(kChannels, kSampleRate);

    for (;;) {
        if (m_cancel.load())
            return failed(QStringLiteral("Analysis cancelled"));
        if (!decoder.pump(&ring, UINT64_MAX)) {
            const QString text = QString::fromStdString(decoder.lastError());
            return failed(text.isEmpty() ? QStringLiteral("Decode failed") : text);
        }
        const bool ended = decoder.exhausted();
        while (ring.available() > 0) {
            const std::uint64_t frames = ring.read(planes, kChunkFrames);
            for (std::uint64_t i = 0; i < frames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
            ebur128_add_frames_float(state.loudness->state, interleaved.data(), frames);
            processWaveformSamples(state, interleaved.data(), frames * kChannels);
            tempo.inputSamples(interleaved.data(), static_cast<int>(frames));
            if (progress && state.framesExpected >= 1)
                progress(std::min(static_cast<double>(state.framesProcessed) / static_cast<double>(state.framesExpected),
                                  0.95));
        }
        if (ended)
            break;
    }

    flushWaveformBlock(state);
    collectLufsResults(state);
    const float bpm = tempo.getBpm();
    if (bpm > 0) {
        result.detectedBpm = bpm;
        result.detectedBpmConfidence = 0.8;
    }
    result.sampleRate = kSampleRate;
    result.channels = kChannels;
    result.blockSize = state.blockSize;
    result.hasAudio = true;
    result.success = true;
    if (result.duration <= 0 && state.framesProcessed > 0)
        result.duration = static_cast<double>(state.framesProcessed) / kSampleRate;
    if (progress)
        progress(1.0);

    qCInfo(lcAnalysis) << "Analysis complete:" << path << "Duration:" << result.duration << "s"
                       << "LUFS:" << result.integratedLufs << "True Peak:" << result.truePeakDbtp << "dBTP"
                       << "Waveform blocks:" << result.waveform.size();
    return result;
}

void TrackAnalyzer::processWaveformSamples(AnalysisState &state, const float *samples, std::size_t count)
{
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const float mono = (samples[i] + samples[i + 1]) * 0.5f;
        state.blockMin = std::min(state.blockMin, mono);
        state.blockMax = std::max(state.blockMax, mono);
        state.sum += double(mono) * mono;
        const double low = state.lowpass.process(mono);
        const double mid = state.bandpass.process(mono);
        const double high = state.highpass.process(mono);
        state.lowSum += low * low;
        state.midSum += mid * mid;
        state.highSum += high * high;
        ++state.blockFrames;
        ++state.framesProcessed;
        if (state.blockFrames >= state.blockSize)
            flushWaveformBlock(state);
    }
}

void TrackAnalyzer::flushWaveformBlock(AnalysisState &state)
{
    if (state.blockFrames == 0)
        return;
    const double n = static_cast<double>(state.blockFrames);
    const auto energy = [n](double sum) { return static_cast<float>(std::min(std::sqrt(sum / n), 1.0)); };
    state.result.waveform.append(WaveformBlock{state.blockMin, state.blockMax, energy(state.sum),
                                               energy(state.lowSum), energy(state.midSum), energy(state.highSum)});
    state.blockMin = 1.0f;
    state.blockMax = -1.0f;
    state.blockFrames = 0;
    state.sum = state.lowSum = state.midSum = state.highSum = 0.0;
}

void TrackAnalyzer::collectLufsResults(AnalysisState &state)
{
    if (!state.loudness || !state.loudness->state)
        return;
    ebur128_state *meter = state.loudness->state;
    double value = 0.0;
    if (ebur128_loudness_global(meter, &value) == EBUR128_SUCCESS)
        state.result.integratedLufs = value;
    if (ebur128_loudness_range(meter, &value) == EBUR128_SUCCESS)
        state.result.loudnessRange = value;
    double peakDb = -70.0;
    for (unsigned channel = 0; channel < static_cast<unsigned>(kChannels); ++channel) {
        double peak = 0.0;
        if (ebur128_true_peak(meter, channel, &peak) == EBUR128_SUCCESS)
            peakDb = std::max(peakDb, peak > 0 ? 20.0 * std::log10(peak) : -70.0);
    }
    state.result.truePeakDbtp = peakDb;
}

TrackAnalyzer::AnalysisResult TrackAnalyzer::discoverSync(const QString &path)
{
    AnalysisResult result;
    codec::Demuxer demuxer;
    if (!demuxer.open(path.toStdString())) {
        const QString text = QString::fromStdString(demuxer.lastError());
        result.error = text.isEmpty() ? QStringLiteral("Could not open %1").arg(path) : text;
        return result;
    }
    const AVFormatContext *context = demuxer.formatContext();
    if (!context) {
        result.error = QStringLiteral("Opened %1 but it exposed no format context").arg(path);
        return result;
    }
    result.success = true;
    result.duration = static_cast<double>(std::max<std::int64_t>(demuxer.durationNs(), 0)) / 1e9;
    const AVStream *audio = audioStreamOf(demuxer);
    applyTags(result, readContainerTags(context, audio));
    if (audio) {
        const AVCodecParameters *parameters = audio->codecpar;
        result.hasAudio = true;
        result.sampleRate = parameters->sample_rate;
        result.channels = parameters->ch_layout.nb_channels;
        std::int64_t bitrate = 0;
        if (parameters->bit_rate > 0)
            bitrate = parameters->bit_rate;
        else if (demuxer.videoStream().index < 0)
            bitrate = std::max<std::int64_t>(context->bit_rate, 0);
        result.bitrate = static_cast<std::int32_t>(std::min<std::int64_t>(bitrate, INT32_MAX));
        result.audioCodec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    }
    return result;
}
