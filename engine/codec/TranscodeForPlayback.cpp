#include "engine/codec/TranscodeForPlayback.h"

#include "engine/codec/EncodeProbe.h"
#include "engine/codec/H264Encoders.h"
#include "engine/codec/HardwareHooks.h"
#include "engine/codec/HardwareOnlyCodecs.h"
#include "engine/codec/PlanePsnr.h"
#include "engine/codec/ProbePlayback.h"
#include "engine/codec/ReferenceSource.h"
#include "engine/codec/StillImage.h"
#include "engine/codec/TranscodeAttempt.h"
#include "engine/logging/Log.h"
#include "engine/workpool/WorkerThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace codec {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMaxBitrate = 240'000'000;
constexpr const char *kTag = "codec";

std::atomic<detail::TranscodeProbe> g_probe{&probePlayback};

std::mutex g_starterMutex;
detail::TranscodeThreadStarter g_starter;

detail::TranscodeThreadStarter currentStarter()
{
    std::lock_guard lock(g_starterMutex);
    return g_starter;
}

// The same file reached through both paths: one is a hard link or another
// spelling of the other.
bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    if (fs::exists(b, error) && fs::equivalent(a, b, error) && !error)
        return true;
    std::error_code errorA;
    std::error_code errorB;
    const fs::path canonicalA = fs::weakly_canonical(a, errorA);
    const fs::path canonicalB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

void removeFile(const fs::path &path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The whole transcode on its own thread; fills `result`.
class Transcode
{
public:
    Transcode(const std::string &sourcePath, const std::string &destinationPath, const TranscodeOptions &options,
              TranscodeResult &result)
        : m_sourcePath(sourcePath), m_destinationPath(destinationPath), m_workingPath(destinationPath + ".part"),
          m_options(options), m_result(result)
    {
    }

    void run()
    {
        if (!refusals())
            return;
        const std::vector<std::string> rungs = detail::h264EncoderLadder(HardwarePreference::Auto, {}, &m_notes);
        if (rungs.empty()) {
            end(TranscodeStatus::EncodeFailed,
                "no H.264 encoder on this platform: no hardware encoder and no OS software encoder");
            return;
        }
        for (const std::string &rung : rungs) {
            if (!tryRung(rung))
                return;
        }
        noRungLeft();
    }

private:
    void end(TranscodeStatus status, std::string message)
    {
        m_result.status = status;
        m_result.message = std::move(message);
        m_result.attempts = m_attempts;
    }

    bool refusals()
    {
        detail::Source source;
        std::string error;
        const TranscodeStatus opened = detail::openSource(m_sourcePath, source, &error);
        if (opened != TranscodeStatus::Ok) {
            end(opened, error);
            return false;
        }
        const AVCodecParameters *parameters = source.video->codecpar;
        const fs::path sourceFile = detail::utf8Path(m_sourcePath);
        auto refuse = [this](std::string text) {
            end(TranscodeStatus::Unsupported, std::move(text));
            return false;
        };
        if (codecNeedsHardware(parameters->codec_id))
            return refuse("HEVC needs hardware decode; Optimize would have to decode it in software");
        if (sameFile(sourceFile, detail::utf8Path(m_destinationPath)))
            return refuse("the destination is the source; Optimize never writes over the original");
        if (sameFile(sourceFile, detail::utf8Path(m_workingPath)))
            return refuse("the source is the destination's working file; Optimize never writes over the original");
        if (isStillImage(source.format, source.videoIndex))
            return refuse("a still is already decoded once; there is nothing to optimize");
        m_width = parameters->width;
        m_height = parameters->height;
        if (m_width < 16 || m_height < 16)
            return refuse("pictures below 16x16 cannot be encoded");
        if (m_width % 2 != 0 || m_height % 2 != 0)
            return refuse("an odd size cannot be 4:2:0 without changing the picture; re-export at an even size");
        if (parameters->field_order != AV_FIELD_UNKNOWN && parameters->field_order != AV_FIELD_PROGRESSIVE)
            return refuse("interlaced: the runtime deinterlaces it; re-export progressive");
        if (parameters->format >= 0) {
            std::string refusal = detail::referenceRefusal(parameters->format);
            if (!refusal.empty())
                return refuse(std::move(refusal));
        }
        if (!detail::hardwareDecodeSizeSupported(AV_CODEC_ID_H264, false, m_width, m_height))
            return refuse(std::to_string(m_width) + "x" + std::to_string(m_height)
                          + " is larger than this GPU decodes; re-export smaller or split it");
        m_fpsNum = source.fpsNum;
        m_fpsDen = source.fpsDen;
        return true;
    }

    // False when the transcode is over.
    bool tryRung(const std::string &rung)
    {
        std::string why;
        if (!detail::h264EncoderPassesProbe(rung, &why)) {
            m_notes += rung + ": " + why + "; ";
            return true;
        }
        for (const detail::Rate &rate :
             detail::rungRates(rung, m_width, m_height, m_fpsNum, m_fpsDen, m_options.ratesPerRung)) {
            ++m_attempts;
            const std::string rateText = detail::rateText(rate);
            logging::logf(logging::Level::Debug, kTag, "optimize: attempt %d on %s at %s", m_attempts, rung.c_str(),
                          rateText.c_str());
            const detail::Attempt attempt =
                detail::runAttempt(m_sourcePath, m_workingPath, rung, rate, m_attempts, m_options);
            switch (attempt.outcome) {
            case detail::AttemptOutcome::Fatal:
                removeFile(detail::utf8Path(m_workingPath));
                end(attempt.status, attempt.message);
                return false;
            case detail::AttemptOutcome::RungFailed:
                m_notes += rung + ": " + attempt.message + "; ";
                removeFile(detail::utf8Path(m_workingPath));
                return true;
            case detail::AttemptOutcome::TagsMismatch:
                if (!m_missRecorded)
                    m_missText = rung + ": " + attempt.message;
                m_qualityGate = true;
                m_notes += rung + ": " + attempt.message + "; ";
                removeFile(detail::utf8Path(m_workingPath));
                return true;
            case detail::AttemptOutcome::QualityMiss:
                recordMiss(rung, rate, attempt);
                removeFile(detail::utf8Path(m_workingPath));
                continue;
            case detail::AttemptOutcome::Passed:
                return !accept(rung, rate, attempt);
            }
        }
        return true;
    }

    void recordMiss(const std::string &rung, const detail::Rate &rate, const detail::Attempt &attempt)
    {
        const PlanePsnr planes{attempt.worstY, attempt.worstU, attempt.worstV};
        const double smallest = std::min({planes.y, planes.u, planes.v});
        if (detail::missReplaces(m_missRecorded, m_missSmallest, planes)) {
            m_missText = rung + " at " + detail::rateText(rate) + ": "
                         + detail::describeWorst(planes, double(attempt.worstAtUs) / 1e6, m_options.minPsnrDb);
            m_missPlanes = planes;
            m_missSmallest = smallest;
            m_missAtUs = attempt.worstAtUs;
            m_missRecorded = true;
        }
        m_qualityGate = true;
    }

    // True when the transcode is over (accepted or failed); false when the
    // copy was refused by the path check and the next rung is due.
    bool accept(const std::string &rung, const detail::Rate &rate, const detail::Attempt &attempt)
    {
        const fs::path working = detail::utf8Path(m_workingPath);
        std::string problem = detail::writtenFileProblem(m_workingPath, attempt);
        if (!problem.empty()) {
            removeFile(working);
            end(TranscodeStatus::WriteFailed, std::move(problem));
            return true;
        }
        PlaybackVerdict verdict;
        if (m_options.checkPlaybackPath) {
            const detail::TranscodeProbe probe = g_probe.load(std::memory_order_acquire);
            verdict = probe(m_workingPath, m_options.probeBudget);
            if (verdict.path == PlaybackPath::Unknown && verdict.reason == PlaybackReason::BudgetExceeded)
                verdict = probe(m_workingPath, m_options.probeBudget);
            if (!detail::pathGateAccepts(verdict)) {
                m_notes += rung + ": the output plays " + playbackPathName(verdict.path) + "; ";
                m_refusedVerdict = verdict;
                m_pathGate = true;
                removeFile(working);
                return false;
            }
        }
        std::error_code error;
        fs::rename(working, detail::utf8Path(m_destinationPath), error);
        if (error) {
            removeFile(working);
            end(TranscodeStatus::WriteFailed, "cannot rename into place: " + error.message());
            return true;
        }
        end(TranscodeStatus::Ok, {});
        m_result.encoder = rung;
        m_result.bitrate = rate.bitrate;
        m_result.quality = rate.quality;
        m_result.frames = attempt.frames;
        m_result.worstY = attempt.worstY;
        m_result.worstU = attempt.worstU;
        m_result.worstV = attempt.worstV;
        m_result.worstAtUs = attempt.worstAtUs;
        m_result.verdict = verdict;
        const std::string name = detail::fileName(m_sourcePath);
        const std::string rateText = detail::rateText(rate);
        const std::string audio = attempt.audioSummary.empty() ? "none" : attempt.audioSummary;
        logging::logf(logging::Level::Info, kTag,
                      "optimize: \"%s\" -> %s %dx%d, %s, attempt %d, worst Y/U/V %.1f/%.1f/%.1f dB, %lld frames, "
                      "audio %s, %s",
                      name.c_str(), rung.c_str(), m_width, m_height, rateText.c_str(), m_attempts, attempt.worstY,
                      attempt.worstU, attempt.worstV, static_cast<long long>(attempt.frames), audio.c_str(),
                      m_options.checkPlaybackPath ? playbackPathName(verdict.path) : "ungated");
        return true;
    }

    void noRungLeft()
    {
        removeFile(detail::utf8Path(m_workingPath));
        if (m_pathGate) {
            end(TranscodeStatus::PathGate, "the output would not play on the GPU: " + m_notes);
            m_result.verdict = m_refusedVerdict;
        } else if (m_qualityGate) {
            end(TranscodeStatus::QualityGate, "no encode was visually lossless (" + m_missText + ")");
            if (m_missRecorded) {
                m_result.worstY = m_missPlanes.y;
                m_result.worstU = m_missPlanes.u;
                m_result.worstV = m_missPlanes.v;
                m_result.worstAtUs = m_missAtUs;
            }
        } else {
            end(TranscodeStatus::EncodeFailed, "no encoder succeeded: " + m_notes);
        }
    }

    const std::string m_sourcePath;
    const std::string m_destinationPath;
    const std::string m_workingPath;
    const TranscodeOptions &m_options;
    TranscodeResult &m_result;

    int m_width = 0;
    int m_height = 0;
    int m_fpsNum = 25;
    int m_fpsDen = 1;
    int m_attempts = 0;
    std::string m_notes;
    bool m_qualityGate = false;
    bool m_pathGate = false;
    bool m_missRecorded = false;
    std::string m_missText;
    PlanePsnr m_missPlanes;
    double m_missSmallest = 0.0;
    std::int64_t m_missAtUs = 0;
    PlaybackVerdict m_refusedVerdict;
};

// Runs the transcode and turns anything it throws into an internal error,
// with the working file gone unless it is the source itself.
void runGuarded(const std::string &sourcePath, const std::string &destinationPath, const TranscodeOptions &options,
                TranscodeResult &result)
{
    auto internalError = [&](std::string text) {
        const fs::path working = detail::utf8Path(destinationPath + ".part");
        std::error_code error;
        if (fs::exists(working, error) && !sameFile(detail::utf8Path(sourcePath), working))
            removeFile(working);
        result = TranscodeResult{};
        result.status = TranscodeStatus::WriteFailed;
        result.message = "internal error: " + std::move(text);
    };
    try {
        Transcode(sourcePath, destinationPath, options, result).run();
    } catch (const std::exception &exception) {
        internalError(exception.what());
    } catch (...) {
        internalError("unknown exception");
    }
}

} // namespace

TranscodeResult transcodeForPlayback(const std::string &sourcePath, const std::string &destinationPath,
                                     const TranscodeOptions &options)
{
    // The thread owns what it works on, so nothing it touches is borrowed.
    auto shared = std::make_shared<TranscodeResult>();
    try {
        workpool::WorkerThread thread(
            [shared, sourcePath, destinationPath, options] {
                runGuarded(sourcePath, destinationPath, options, *shared);
            },
            currentStarter());
        thread.join();
    } catch (const std::system_error &error) {
        *shared = TranscodeResult{};
        shared->status = TranscodeStatus::WriteFailed;
        shared->message = "internal error: cannot start the transcode thread: " + error.code().message();
    } catch (const std::exception &error) {
        *shared = TranscodeResult{};
        shared->status = TranscodeStatus::WriteFailed;
        shared->message = std::string("internal error: cannot start the transcode thread: ") + error.what();
    }
    TranscodeResult result = *shared;
    if (result.status != TranscodeStatus::Ok)
        logging::logf(logging::Level::Warning, kTag, "optimize: \"%s\" %s: %s", detail::fileName(sourcePath).c_str(),
                      transcodeStatusName(result.status), result.message.c_str());
    return result;
}

namespace detail {

std::vector<Rate> rungRates(const std::string &rung, int width, int height, int fpsNum, int fpsDen,
                            int ratesPerRung)
{
    std::vector<Rate> rates;
    if (ratesPerRung < 1)
        return rates;
    if (rung == "h264_videotoolbox") {
        for (const double quality : {0.8, 0.9, 0.95})
            if (int(rates.size()) < ratesPerRung)
                rates.push_back(Rate{0, quality});
        return rates;
    }
    const double perSecond = double(width) * double(height) * double(fpsNum) / double(fpsDen > 0 ? fpsDen : 1);
    const std::int64_t base = std::min<std::int64_t>(std::int64_t(perSecond), kMaxBitrate);
    if (rung == "h264_videotoolbox (software)") {
        rates.push_back(Rate{base, 0.0});
        return rates;
    }
    std::int64_t bitrate = base;
    while (int(rates.size()) < ratesPerRung) {
        if (!rates.empty() && rates.back().bitrate == bitrate)
            break;
        rates.push_back(Rate{bitrate, 0.0});
        bitrate = std::min(bitrate * 2, kMaxBitrate);
    }
    return rates;
}

bool missReplaces(bool anyRecorded, double recordedSmallest, const PlanePsnr &miss)
{
    return !anyRecorded || std::min({miss.y, miss.u, miss.v}) < recordedSmallest;
}

void setTranscodeProbe(TranscodeProbe probe)
{
    g_probe.store(probe ? probe : &probePlayback, std::memory_order_release);
}

void setTranscodeThreadStarter(TranscodeThreadStarter starter)
{
    std::lock_guard lock(g_starterMutex);
    g_starter = std::move(starter);
}

} // namespace detail
} // namespace codec
