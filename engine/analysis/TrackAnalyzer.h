#pragma once

#include "engine/analysis/Biquad.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

// Measures one media file in a single pass over its audio, decoded to 48 kHz
// stereo float: integrated loudness, loudness range and true peak, tempo,
// tags and the finest waveform level. Runs on the caller's thread; cancel()
// may come from any thread.
class TrackAnalyzer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kDefaultBlockSize = 256;

    struct WaveformBlock
    {
        float min = 0.0f;
        float max = 0.0f;
        float rms = 0.0f;
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;
    };

    struct AnalysisResult
    {
        bool success = false;
        QString error;
        bool hasAudio = false;
        double duration = 0.0;
        std::int32_t sampleRate = 0;
        std::int32_t channels = 0;
        QString title;
        QString artist;
        QString album;
        std::int32_t bitrate = 0;
        QString audioCodec;
        double integratedLufs = std::numeric_limits<double>::quiet_NaN();
        double loudnessRange = std::numeric_limits<double>::quiet_NaN();
        double truePeakDbtp = std::numeric_limits<double>::quiet_NaN();
        QList<WaveformBlock> waveform;
        std::int32_t blockSize = 0;
        double detectedBpm = 0.0;
        double detectedBpmConfidence = 0.0;
    };

    struct LoudnessState; // the loudness meter's own state, kept out of this header

    struct AnalysisState
    {
        AnalysisState();
        ~AnalysisState();

        AnalysisResult result;
        std::unique_ptr<LoudnessState> loudness;
        std::int32_t blockSize = kDefaultBlockSize;
        std::int64_t blockFrames = 0;
        float blockMin = 1.0f;
        float blockMax = -1.0f;
        double sum = 0.0, lowSum = 0.0, midSum = 0.0, highSum = 0.0;
        Biquad lowpass;
        Biquad bandpass;
        Biquad highpass;
        std::uint64_t framesProcessed = 0;
        std::uint64_t framesExpected = 0;
    };

    using Progress = std::function<void(double)>;

    explicit TrackAnalyzer(QObject *parent = nullptr);
    ~TrackAnalyzer() override;

    // `blockSize` 0 or less means 256; `durationHint` (seconds, 0 when
    // unknown) only paces progress until the decoder knows the length.
    AnalysisResult analyzeSync(const QString &path, int blockSize, const Progress &progress = {},
                               double durationHint = 0.0);
    // Describes the file from its container, without decoding.
    AnalysisResult discoverSync(const QString &path);
    void cancel();

    // The steps of analyzeSync, open for callers that feed samples themselves.
    // `count` is the number of interleaved stereo values, two per frame.
    static void processWaveformSamples(AnalysisState &state, const float *samples, std::size_t count);
    static void flushWaveformBlock(AnalysisState &state);
    static void collectLufsResults(AnalysisState &state);

private:
    std::atomic<bool> m_cancel{false};
};
