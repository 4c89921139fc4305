#include "modules/library/models/MediaEntry.h"
#include "modules/library/playability/Playability.h"
#include "modules/library/playability/PlayabilityStore.h"

#include "engine/codec/OptimizeCanHelp.h"
#include "engine/codec/PlaybackVerdict.h"

#include "../LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace library_test;
using codec::PlaybackPath;
using codec::PlaybackReason;

namespace {

codec::PlaybackVerdict verdictOf(PlaybackPath path, PlaybackReason reason, const char *pixelFormat, int width = 1920,
                                 int height = 1080, const char *codecName = "h264")
{
    codec::PlaybackVerdict verdict;
    verdict.path = path;
    verdict.reason = reason;
    verdict.pixelFormat = pixelFormat;
    verdict.width = width;
    verdict.height = height;
    verdict.codec = codecName;
    return verdict;
}

TEST(PlayabilityLabelsTest, PathLabelsAndAdapterKey)
{
    const struct
    {
        const char *path;
        const char *label;
    } labels[] = {
        {"ZeroCopy", "GPU, zero copy"},
        {"GpuCopy", "GPU, one copy"},
        {"CpuReadback", "GPU decode, CPU copy"},
        {"CpuDecode", "CPU decode"},
        {"CpuConvert", "CPU decode and convert"},
        {"Still", "Still image"},
        {"Unknown", "Not determined"},
        {"zerocopy", "zerocopy"},
        {"Teleport", "Teleport"},
        {"", ""},
    };
    for (const auto &l : labels)
        EXPECT_EQ(playability::pathLabel(QLatin1String(l.path)), QLatin1String(l.label)) << l.path;

    // No adapter is chosen in a test process.
    EXPECT_EQ(playability::currentAdapterKey(), QStringLiteral("default"));

    EXPECT_EQ(playability::optimizedFileName(QStringLiteral("m1"), 512, 600), QStringLiteral("m1-512-600.mov"));
    EXPECT_TRUE(playability::optimizedNameMatches(playability::optimizedFileName(QStringLiteral("m1"), 512, 600), 512,
                                                  600));
}

TEST(PlayabilityLabelsTest, ReexportAdvice)
{
    const QString tenBit = QStringLiteral("10-bit video: re-export as 8-bit H.264 4:2:0.");
    const QString generic = QStringLiteral("Re-export as H.264, 8-bit 4:2:0.");
    const struct
    {
        const char *what;
        codec::PlaybackVerdict verdict;
        bool optimizable;
        QString advice;
    } cases[] = {
        {"an optimized copy would help", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::NoHardwareDecoder, "yuv420p10le"),
         true, QString()},
        {"a GPU path", verdictOf(PlaybackPath::ZeroCopy, PlaybackReason::None, "yuv420p10le"), false, QString()},
        {"a still", verdictOf(PlaybackPath::Still, PlaybackReason::OddSize, "yuv420p", 1919), false, QString()},
        {"10-bit whatever the reason", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::OddSize, "yuv420p10le", 1919),
         false, tenBit},
        {"10-bit on a readback", verdictOf(PlaybackPath::CpuReadback, PlaybackReason::None, "p010le"), false, tenBit},
        {"12-bit 4:2:2", verdictOf(PlaybackPath::CpuConvert, PlaybackReason::None, "yuv422p12le"), false, tenBit},
        {"packed 10-bit 4:2:2", verdictOf(PlaybackPath::CpuConvert, PlaybackReason::None, "y210le"), false, tenBit},
        {"odd width", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::DecodePathSoftware, "yuv420p", 1919), false,
         QStringLiteral("Odd frame size 1919x1080: re-export at an even size.")},
        {"odd size by reason", verdictOf(PlaybackPath::CpuConvert, PlaybackReason::OddSize, "nv12", 1920, 1080), false,
         QStringLiteral("Odd frame size 1920x1080: re-export at an even size.")},
        {"outside the decoder", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::SizeRefused, "yuv420p", 8192, 4320),
         false, QStringLiteral("8192x4320 is outside what this GPU decodes: re-export it at a size it decodes.")},
        {"no hardware profile", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::NoHardwareProfile, "yuv420p"), false,
         QStringLiteral("1920x1080 is outside what this GPU decodes: re-export it at a size it decodes.")},
        {"decoded in software",
         verdictOf(PlaybackPath::CpuDecode, PlaybackReason::DecodePathSoftware, "yuv420p", 1920, 1080, "vp9"), false,
         QStringLiteral("This machine decodes VP9 in software.")},
        {"any other reason", verdictOf(PlaybackPath::CpuConvert, PlaybackReason::FormatUnsupported, "yuv444p"), false,
         generic},
        {"no reason at all", verdictOf(PlaybackPath::CpuDecode, PlaybackReason::None, "yuv420p"), false, generic},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playability::reexportAdvice(c.verdict, c.optimizable), c.advice) << c.what;
}

TEST(PlayabilityLabelsTest, StoredFormOfAVerdict)
{
    codec::PlaybackVerdict verdict =
        verdictOf(PlaybackPath::CpuDecode, PlaybackReason::DecodePathSoftware, "yuv420p", 1920, 1080, "h264");
    verdict.detail = "Decoded on the CPU \xE2\x80\x94 slow";
    verdict.profile = "High";
    const playability::StoredVerdict stored = playability::fromVerdict(verdict, QString::fromUtf8("Card \xC3\xA9"));
    EXPECT_EQ(stored.path, QStringLiteral("CpuDecode"));
    EXPECT_EQ(stored.reason, QStringLiteral("DecodePathSoftware"));
    EXPECT_EQ(stored.detail, QString::fromUtf8("Decoded on the CPU \xE2\x80\x94 slow"));
    EXPECT_EQ(stored.adapter, QString::fromUtf8("Card \xC3\xA9"));
    EXPECT_EQ(stored.codec, QStringLiteral("h264"));
    EXPECT_EQ(stored.profile, QStringLiteral("High"));
    EXPECT_EQ(stored.pixelFormat, QStringLiteral("yuv420p"));
    // An H.264 copy of H.264 decoded in software changes nothing.
    EXPECT_FALSE(stored.optimizable);
    EXPECT_EQ(stored.advice, QStringLiteral("This machine decodes H264 in software."));

    // Whatever the codec layer decides about a copy, the advice follows it.
    for (const char *codecName : {"prores", "vp9", "hevc"}) {
        SCOPED_TRACE(codecName);
        const codec::PlaybackVerdict other =
            verdictOf(PlaybackPath::CpuDecode, PlaybackReason::CodecNotAllowListed, "yuv420p", 1920, 1080, codecName);
        const playability::StoredVerdict form = playability::fromVerdict(other, QStringLiteral("default"));
        EXPECT_EQ(form.optimizable, codec::optimizeCanHelp(other));
        EXPECT_EQ(form.advice.isEmpty(), form.optimizable);
    }
}

class VerdictStoreTest : public LibraryStoreTest
{
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        MediaEntry entry(QStringLiteral("m1"), nullptr);
        entry.setRelativePath(QStringLiteral("/m/clip.mp4"));
        entry.setFilename(QStringLiteral("clip.mp4"));
        ASSERT_TRUE(entry.save(db()));
    }

    // Columns of m1 joined by "|"; "-" for NULL.
    QString columns(const QString &names) const
    {
        QStringList parts;
        for (const QString &name : names.split(QLatin1Char(',')))
            parts << QStringLiteral("ifnull(%1, '-')").arg(name.trimmed());
        return scalar(QStringLiteral("SELECT %1 FROM media_entries WHERE id = 'm1'")
                          .arg(parts.join(QStringLiteral(" || '|' || "))))
            .toString();
    }

    static inline const QString kVerdictColumns = QStringLiteral(
        "playback_path, playback_reason, playback_detail, playback_adapter, playback_checked_at, playback_codec, "
        "playback_profile, playback_pixel_format, playback_optimizable, playback_advice");
    static inline const QString kOptimizeColumns =
        QStringLiteral("optimize_state, optimize_detail, optimize_key, optimized_path");
};

TEST_F(VerdictStoreTest, VerdictColumnsAreWrittenAndClearedApartFromTheCopy)
{
    exec(QStringLiteral("UPDATE media_entries SET optimize_state = 'done', optimize_detail = 'ZeroCopy', "
                        "optimize_key = '1-2', optimized_path = '/o/m1-1-2.mov'"));
    playability::StoredVerdict verdict;
    verdict.path = QStringLiteral("CpuConvert");
    verdict.reason = QStringLiteral("FormatUnsupported");
    verdict.detail = QStringLiteral("Converted on the CPU");
    verdict.adapter = QStringLiteral("default");
    verdict.codec = QStringLiteral("prores");
    verdict.profile = QStringLiteral("HQ");
    verdict.pixelFormat = QStringLiteral("yuv422p10le");
    verdict.optimizable = true;
    const QDateTime checkedAt(QDate(2024, 3, 9), QTime(18, 30, 5, 250));

    ASSERT_TRUE(playability_store::storeVerdict(db(), QStringLiteral("m1"), verdict, checkedAt));
    EXPECT_EQ(columns(kVerdictColumns), QStringLiteral("CpuConvert|FormatUnsupported|Converted on the CPU|default|"
                                                       "2024-03-09T18:30:05|prores|HQ|yuv422p10le|1|-"));
    verdict.advice = QStringLiteral("Re-export as H.264, 8-bit 4:2:0.");
    verdict.optimizable = false;
    ASSERT_TRUE(playability_store::storeVerdict(db(), QStringLiteral("m1"), verdict, checkedAt));
    EXPECT_EQ(columns(QStringLiteral("playback_optimizable, playback_advice")),
              QStringLiteral("0|Re-export as H.264, 8-bit 4:2:0."));

    std::unique_ptr<MediaEntry> entry(MediaEntry::load(db(), QStringLiteral("m1")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->playbackPixelFormat(), QStringLiteral("yuv422p10le"));
    EXPECT_TRUE(entry->playbackCheckedOn(QStringLiteral("default")));

    ASSERT_TRUE(playability_store::clearVerdict(db(), QStringLiteral("m1")));
    EXPECT_EQ(columns(kVerdictColumns), QStringLiteral("-|-|-|-|-|-|-|-|0|-"));
    EXPECT_EQ(columns(kOptimizeColumns), QStringLiteral("done|ZeroCopy|1-2|/o/m1-1-2.mov"));
}

TEST_F(VerdictStoreTest, OptimizeOutcomesAndForgottenCopies)
{
    ASSERT_TRUE(playability_store::storeOptimizeOutcome(db(), QStringLiteral("m1"), QStringLiteral("done"),
                                                        QStringLiteral("ZeroCopy"), QStringLiteral("512-600"),
                                                        QStringLiteral("/o/m1-512-600.mov")));
    EXPECT_EQ(columns(kOptimizeColumns), QStringLiteral("done|ZeroCopy|512-600|/o/m1-512-600.mov"));
    EXPECT_EQ(playability_store::optimizeState(db(), QStringLiteral("m1")), QStringLiteral("done"));
    EXPECT_EQ(playability_store::optimizedCopies(db()),
              (std::optional<QMap<QString, QString>>{{{QStringLiteral("m1"), QStringLiteral("/o/m1-512-600.mov")}}}));

    ASSERT_TRUE(playability_store::storeOptimizeOutcome(db(), QStringLiteral("m1"), QStringLiteral("failed"), QString(),
                                                        QString(), QString()));
    EXPECT_EQ(columns(kOptimizeColumns), QStringLiteral("failed|-|-|-"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_entries WHERE optimize_detail IS NULL AND "
                                    "optimize_key IS NULL AND optimized_path IS NULL"))
                  .toInt(),
              1)
        << "empty texts are stored as NULL, not ''";
    EXPECT_EQ(playability_store::optimizedCopies(db()), (std::optional<QMap<QString, QString>>{QMap<QString, QString>{}}));

    // Forgetting a vanished copy: the path always goes; only "done" falls back.
    const struct
    {
        const char *state;
        const char *after;
    } forgets[] = {
        {"done", "-|-|-|-"},
        {"queued", "queued|ZeroCopy|512-600|-"},
        {"failed", "failed|ZeroCopy|512-600|-"},
    };
    for (const auto &f : forgets) {
        SCOPED_TRACE(f.state);
        ASSERT_TRUE(playability_store::storeOptimizeOutcome(db(), QStringLiteral("m1"), QLatin1String(f.state),
                                                            QStringLiteral("ZeroCopy"), QStringLiteral("512-600"),
                                                            QStringLiteral("/o/m1-512-600.mov")));
        EXPECT_TRUE(playability_store::forgetOptimizedCopy(db(), QStringLiteral("m1")));
        EXPECT_EQ(columns(kOptimizeColumns), QLatin1String(f.after));
    }
}

TEST_F(VerdictStoreTest, UnknownEntriesAndMissingStoresAreSilent)
{
    playability::StoredVerdict verdict;
    verdict.path = QStringLiteral("ZeroCopy");
    const QString nobody = QStringLiteral("nobody");
    MediaLibraryDatabase closed(path(QStringLiteral("closed.db")));

    MessageCapture messages;
    for (MediaLibraryDatabase *database : {db(), &closed, static_cast<MediaLibraryDatabase *>(nullptr)}) {
        EXPECT_FALSE(playability_store::storeVerdict(database, nobody, verdict, QDateTime::currentDateTime()));
        EXPECT_FALSE(playability_store::clearVerdict(database, nobody));
        EXPECT_FALSE(playability_store::storeOptimizeOutcome(database, nobody, QStringLiteral("done"), {}, {}, {}));
        EXPECT_FALSE(playability_store::forgetOptimizedCopy(database, nobody));
        EXPECT_EQ(playability_store::optimizeState(database, nobody), QString());
    }
    EXPECT_FALSE(playability_store::optimizedCopies(&closed));
    EXPECT_FALSE(playability_store::optimizedCopies(nullptr));
    EXPECT_EQ(playability_store::optimizeState(db(), QStringLiteral("m1")), QString());
    EXPECT_TRUE(messages.allWarnings().isEmpty()) << messages.allWarnings().join(QLatin1Char('\n')).toStdString();

    exec(QStringLiteral("ALTER TABLE media_entries RENAME COLUMN optimized_path TO moved_path"));
    MessageCapture failure;
    EXPECT_FALSE(playability_store::optimizedCopies(db()));
    EXPECT_FALSE(playability_store::forgetOptimizedCopy(db(), QStringLiteral("m1")));
    EXPECT_EQ(failure.texts(QtWarningMsg, kDatabaseCategory).size(), 2);
    EXPECT_TRUE(failure.texts(QtWarningMsg, kDatabaseCategory).value(0).startsWith(QStringLiteral("Optimized copy query failed:")));
    EXPECT_TRUE(failure.texts(QtWarningMsg, kDatabaseCategory).value(1).startsWith(QStringLiteral("Playability update failed:")));
}

} // namespace
