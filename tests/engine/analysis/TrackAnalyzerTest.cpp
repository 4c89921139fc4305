#include "engine/analysis/TrackAnalyzer.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace {

// Generated media, made once for the whole suite.
class TrackAnalyzerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_folder = new fixtures::TempFolder; }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // Runs the ffmpeg tool with `arguments` into `name` (once per suite).
    static QString make(const std::string &name, const std::vector<std::string> &arguments)
    {
        const std::string path = s_folder->file(name);
        if (!QFile::exists(QString::fromStdString(path))) {
            std::vector<std::string> all = arguments;
            all.push_back(path);
            std::string error;
            EXPECT_TRUE(fixtures::runFfmpeg(all, &error)) << error;
        }
        return QString::fromStdString(path);
    }

    // Both channels the same expression at 48 kHz, stored as float WAV so
    // no quantisation shifts the levels.
    static QString floatWav(const std::string &name, const std::string &expression, const std::string &seconds,
                            const std::vector<std::string> &filters = {})
    {
        std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                           "aevalsrc=" + expression + "|" + expression + ":s=48000:d=" + seconds};
        arguments.insert(arguments.end(), filters.begin(), filters.end());
        arguments.insert(arguments.end(), {"-c:a", "pcm_f32le"});
        return make(name, arguments);
    }

    static QString sine() { return floatWav("sine.wav", "0.1*sin(2*PI*1000*t)", "10"); }

    static fixtures::TempFolder *s_folder;
};

fixtures::TempFolder *TrackAnalyzerTest::s_folder = nullptr;

struct Reference
{
    double integrated = NAN;
    double peak = NAN;
};

// The ffmpeg tool's own loudness meter on the same file.
Reference ffmpegLoudness(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                             QStringLiteral("-i"), path, QStringLiteral("-af"),
                                             QStringLiteral("ebur128=peak=true"), QStringLiteral("-f"),
                                             QStringLiteral("null"), QStringLiteral("-")});
    process.waitForFinished(-1);
    const QString text = QString::fromUtf8(process.readAllStandardError());
    const qsizetype summary = text.lastIndexOf(QStringLiteral("Summary:"));
    const QString tail = summary >= 0 ? text.mid(summary) : QString();
    Reference reference;
    const auto number = [&tail](const char *pattern) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(pattern)).match(tail);
        return match.hasMatch() ? match.captured(1).toDouble() : NAN;
    };
    reference.integrated = number(R"(I:\s+(-?[0-9.]+) LUFS)");
    reference.peak = number(R"(Peak:\s+(-?[0-9.]+) dBFS)");
    return reference;
}

TEST_F(TrackAnalyzerTest, SineReadsItsPeakLevelAsLoudnessAndTruePeak)
{
    const QString path = sine();
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(path, 256);
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_TRUE(result.hasAudio);
    EXPECT_NEAR(result.integratedLufs, -20.0, 0.3);
    EXPECT_NEAR(result.truePeakDbtp, -20.0, 0.3);
    EXPECT_FALSE(std::isnan(result.loudnessRange));
    EXPECT_NEAR(result.duration, 10.0, 0.01);
    EXPECT_EQ(result.sampleRate, 48000);
    EXPECT_EQ(result.channels, 2);
    EXPECT_EQ(result.blockSize, 256);
    EXPECT_EQ(result.waveform.size(), 48000 * 10 / 256);

    const Reference reference = ffmpegLoudness(path);
    ASSERT_FALSE(std::isnan(reference.integrated));
    EXPECT_NEAR(result.integratedLufs, reference.integrated, 0.2);
    EXPECT_NEAR(result.truePeakDbtp, reference.peak, 0.3);

    // A mid-range tone leans to the band-pass energy in every full block.
    const TrackAnalyzer::WaveformBlock &b = result.waveform[100];
    EXPECT_NEAR(b.max, 0.1, 0.002);
    EXPECT_NEAR(b.min, -0.1, 0.002);
    EXPECT_NEAR(b.rms, 0.1 / std::sqrt(2.0), 0.002);
    EXPECT_GT(b.mid, b.low);
    EXPECT_GT(b.mid, b.high);
}

TEST_F(TrackAnalyzerTest, ClickTrackAt120BeatsPerMinute)
{
    const QString path = floatWav("clicks.wav", "if(lt(mod(t\\,0.5)\\,0.02)\\,0.8*sin(2*PI*1500*t)\\,0)", "30");
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(path, 256);
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_NEAR(result.detectedBpm, 120.0, 2.0);
    EXPECT_DOUBLE_EQ(result.detectedBpmConfidence, 0.8);
}

TEST_F(TrackAnalyzerTest, SilenceAndConstantsGiveExactBlocks)
{
    struct Row
    {
        const char *name;
        QString path;
        float value;
    };
    const std::vector<Row> rows{
        {"digital silence", make("silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "2",
                                                 "-c:a", "pcm_s16le"}),
         0.0f},
        {"constant half", floatWav("half.wav", "0.5", "1"), 0.5f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrackAnalyzer analyzer;
        const TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(row.path, 256);
        ASSERT_TRUE(result.success) << result.error.toStdString();
        ASSERT_FALSE(result.waveform.isEmpty());
        for (const TrackAnalyzer::WaveformBlock &b : result.waveform) {
            ASSERT_FLOAT_EQ(b.min, row.value);
            ASSERT_FLOAT_EQ(b.max, row.value);
            ASSERT_NEAR(b.rms, row.value, 1e-6);
        }
        if (row.value == 0.0f) {
            EXPECT_DOUBLE_EQ(result.truePeakDbtp, -70.0);
            EXPECT_EQ(result.detectedBpm, 0.0);
            EXPECT_EQ(result.detectedBpmConfidence, 0.0);
            for (const TrackAnalyzer::WaveformBlock &b : result.waveform)
                ASSERT_TRUE(b.low == 0 && b.mid == 0 && b.high == 0);
        }
    }
}

TEST_F(TrackAnalyzerTest, BlockSizeAndTheShortLastBlock)
{
    const QString path = floatWav("thousand.wav", "0.25", "1", {"-af", "atrim=end_sample=1000"});
    struct Row
    {
        int asked;
        int used;
        int blocks;
        int lastFrames;
    };
    for (const Row &row : {Row{256, 256, 4, 232}, Row{0, 256, 4, 232}, Row{-5, 256, 4, 232}, Row{1000, 1000, 1, 1000},
                           Row{300, 300, 4, 100}}) {
        SCOPED_TRACE(row.asked);
        TrackAnalyzer analyzer;
        const TrackAnalyzer::AnalysisResult result = analyzer.analyzeSync(path, row.asked);
        ASSERT_TRUE(result.success) << result.error.toStdString();
        EXPECT_EQ(result.blockSize, row.used);
        EXPECT_EQ(result.waveform.size(), row.blocks);
        EXPECT_NEAR(result.duration, 1000.0 / 48000, 1e-6);
    }

    // The frame count of the last block shows through a step that restarts
    // the filter sums: feed the steps directly.
    TrackAnalyzer::AnalysisState state;
    state.blockSize = 256;
    std::vector<float> frames(2000, 0.5f);
    TrackAnalyzer::processWaveformSamples(state, frames.data(), frames.size());
    EXPECT_EQ(state.result.waveform.size(), 3);
    EXPECT_EQ(state.blockFrames, 232);
    TrackAnalyzer::flushWaveformBlock(state);
    EXPECT_EQ(state.result.waveform.size(), 4);
    EXPECT_EQ(state.framesProcessed, 1000u);
    TrackAnalyzer::flushWaveformBlock(state);
    EXPECT_EQ(state.result.waveform.size(), 4);
}

TEST_F(TrackAnalyzerTest, VideoWithoutSoundSucceedsWithoutAudio)
{
    const QString path = make("silent-video.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
                                                   "-an", "-c:v", "mpeg4"});
    std::vector<double> calls;
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult result =
        analyzer.analyzeSync(path, 256, [&calls](double p) { calls.push_back(p); });
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_FALSE(result.hasAudio);
    EXPECT_TRUE(std::isnan(result.integratedLufs));
    EXPECT_TRUE(std::isnan(result.loudnessRange));
    EXPECT_TRUE(std::isnan(result.truePeakDbtp));
    EXPECT_TRUE(result.waveform.isEmpty());
    EXPECT_NEAR(result.duration, 1.0, 0.15);
    EXPECT_EQ(calls, std::vector<double>{1.0});
}

TEST_F(TrackAnalyzerTest, ProgressStaysBelowTheFinalCallEvenWithAShortHint)
{
    // An MP3 without its length header: the decoder's length is an estimate
    // and the hint below is far too short.
    const QString path = make("nolength.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6",
                                               "-c:a", "libmp3lame", "-write_xing", "0"});
    std::vector<double> calls;
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult result =
        analyzer.analyzeSync(path, 256, [&calls](double p) { calls.push_back(p); }, 0.5);
    ASSERT_TRUE(result.success) << result.error.toStdString();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back(), 1.0);
    for (std::size_t i = 0; i + 1 < calls.size(); ++i)
        ASSERT_LE(calls[i], 0.95) << "call " << i;
}

TEST_F(TrackAnalyzerTest, CancelFromAnotherThreadEndsWithoutFinalProgress)
{
    const QString path = floatWav("long.wav", "0.2*sin(2*PI*300*t)", "20");
    TrackAnalyzer analyzer;
    std::promise<void> started;
    std::promise<void> cancelled;
    std::shared_future<void> cancelledSeen = cancelled.get_future().share();
    std::vector<double> calls;
    bool first = true;
    std::future<TrackAnalyzer::AnalysisResult> running = std::async(std::launch::async, [&] {
        return analyzer.analyzeSync(path, 256, [&](double p) {
            calls.push_back(p);
            if (first) {
                first = false;
                started.set_value();
                cancelledSeen.wait(); // the flag is raised before the next pass
            }
        });
    });
    started.get_future().wait();
    std::thread([&analyzer] { analyzer.cancel(); }).join();
    cancelled.set_value();
    const TrackAnalyzer::AnalysisResult result = running.get();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.toStdString(), "Analysis cancelled");
    ASSERT_FALSE(calls.empty());
    EXPECT_LT(calls.back(), 1.0);

    // A cancel before the next analysis has no effect on it.
    analyzer.cancel();
    EXPECT_TRUE(analyzer.analyzeSync(floatWav("half.wav", "0.5", "1"), 256).success);
}

TEST_F(TrackAnalyzerTest, TagsComeFromTheContainerOrElseTheAudioStream)
{
    // Ogg keeps its comments on the stream, so the container has no title.
    const QString streamOnly = make("stream-title.ogg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                                         "-c:a", "libvorbis", "-metadata:s:a:0", "title=Stream Name",
                                                         "-metadata:s:a:0", "artist=Stream Artist"});
    const QString container = make("tagged.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                                                  "libmp3lame", "-metadata", "title=Container Ä", "-metadata",
                                                  "album=Record"});
    TrackAnalyzer analyzer;
    for (const bool describe : {false, true}) {
        SCOPED_TRACE(describe ? "discoverSync" : "analyzeSync");
        const auto run = [&](const QString &path) {
            return describe ? analyzer.discoverSync(path) : analyzer.analyzeSync(path, 256);
        };
        const TrackAnalyzer::AnalysisResult fromStream = run(streamOnly);
        ASSERT_TRUE(fromStream.success) << fromStream.error.toStdString();
        EXPECT_EQ(fromStream.title, QStringLiteral("Stream Name"));
        EXPECT_EQ(fromStream.artist, QStringLiteral("Stream Artist"));
        EXPECT_TRUE(fromStream.album.isEmpty());
        const TrackAnalyzer::AnalysisResult fromContainer = run(container);
        ASSERT_TRUE(fromContainer.success) << fromContainer.error.toStdString();
        EXPECT_EQ(fromContainer.title, QStringLiteral("Container Ä"));
        EXPECT_EQ(fromContainer.album, QStringLiteral("Record"));
    }
}

TEST_F(TrackAnalyzerTest, DiscoverDescribesTheAudioStream)
{
    const QString path = make("described.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                                "-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"});
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult result = analyzer.discoverSync(path);
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_TRUE(result.hasAudio);
    EXPECT_EQ(result.sampleRate, 44100);
    EXPECT_EQ(result.channels, 1);
    EXPECT_EQ(result.bitrate, 128000);
    EXPECT_EQ(result.audioCodec, QStringLiteral("mp3"));
    EXPECT_NEAR(result.duration, 2.0, 0.1);
    EXPECT_TRUE(std::isnan(result.integratedLufs));
}

TEST_F(TrackAnalyzerTest, UnreadableInputFailsWithItsReason)
{
    const QString missing = QString::fromStdString(s_folder->file("missing.wav"));
    TrackAnalyzer analyzer;
    const TrackAnalyzer::AnalysisResult absent = analyzer.analyzeSync(missing, 256);
    EXPECT_FALSE(absent.success);
    EXPECT_EQ(absent.error, QStringLiteral("File not found: %1").arg(missing));

    const QString garbage = QString::fromStdString(s_folder->file("garbage.wav"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    std::vector<double> calls;
    const TrackAnalyzer::AnalysisResult bad =
        analyzer.analyzeSync(garbage, 256, [&calls](double p) { calls.push_back(p); });
    EXPECT_FALSE(bad.success);
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(analyzer.discoverSync(garbage).success);
}

TEST(Biquad, FiltersPassTheirBandAndStopTheOthers)
{
    // Steady-state gain of each filter for a tone, measured as output RMS
    // over input RMS after the filter has settled.
    const auto gain = [](Biquad filter, double frequency) {
        double in = 0, out = 0;
        for (int n = 0; n < 48000; ++n) {
            const float x = static_cast<float>(std::sin(2 * M_PI * frequency * n / 48000.0));
            const float y = filter.process(x);
            if (n >= 24000) {
                in += double(x) * x;
                out += double(y) * y;
            }
        }
        return std::sqrt(out / in);
    };
    struct Row
    {
        const char *name;
        Biquad filter;
        double frequency;
        double low;
        double high;
    };
    const std::vector<Row> rows{
        {"low-pass passes 50 Hz", Biquad::lowpass(48000, 250, 0.707), 50, 0.95, 1.05},
        {"low-pass stops 5 kHz", Biquad::lowpass(48000, 250, 0.707), 5000, 0, 0.01},
        {"low-pass at its corner", Biquad::lowpass(48000, 250, 0.707), 250, 0.68, 0.73},
        {"high-pass stops 100 Hz", Biquad::highpass(48000, 2500, 0.707), 100, 0, 0.01},
        {"high-pass passes 12 kHz", Biquad::highpass(48000, 2500, 0.707), 12000, 0.95, 1.05},
        {"band-pass peaks at its centre", Biquad::bandpass(48000, 790, 0.7), 790, 0.65, 0.75},
        {"band-pass stops 20 Hz", Biquad::bandpass(48000, 790, 0.7), 20, 0, 0.05},
        {"a default filter passes everything", Biquad{}, 3000, 0.999, 1.001},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const double g = gain(row.filter, row.frequency);
        EXPECT_GE(g, row.low);
        EXPECT_LE(g, row.high);
    }

    Biquad filter = Biquad::lowpass(48000, 250, 0.707);
    filter.process(1.0f);
    filter.reset();
    EXPECT_FLOAT_EQ(filter.process(0.0f), 0.0f);
}

} // namespace
