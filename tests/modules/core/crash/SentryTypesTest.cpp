#include "modules/core/crash/SentryTypes.h"

#include <gtest/gtest.h>

namespace {

struct GpuContextCase
{
    quint32 vendorId;
    quint64 memoryBytes;
    const char *vendorText;
    qint64 memoryMiB;
};

TEST(SentryGpuContext, VendorTextAndWholeMebibytes)
{
    const GpuContextCase cases[] = {
        {0x1002, 0, "0x1002", 0},
        {0x106b, (quint64(1) << 20) - 1, "0x106B", 0},
        {0x5, quint64(1) << 20, "0x0005", 1},
        {0x10DE, quint64(8) << 30, "0x10DE", 8192},
        {0x8086, (quint64(8) << 30) + (quint64(1) << 19), "0x8086", 8192},
        {0, 0, "0x0000", 0},
        {0xFFFFFFFFu, ~quint64(0), "0xFFFFFFFF", qint64(~quint64(0) >> 20)},
    };
    for (const GpuContextCase &c : cases) {
        SCOPED_TRACE(c.vendorText);
        SentryGpuInfo gpu;
        gpu.name = QStringLiteral("Adapter");
        gpu.vendorId = c.vendorId;
        gpu.memoryBytes = c.memoryBytes;
        gpu.driverVersion = QStringLiteral("31.0.15.5222");
        gpu.selection = QStringLiteral("saved");

        const QVariantMap context = sentryGpuContext(gpu);

        EXPECT_EQ(context.keys(), (QStringList{QStringLiteral("driver_version"), QStringLiteral("memory_size"),
                                               QStringLiteral("name"), QStringLiteral("vendor_id")}));
        EXPECT_EQ(context.value(QStringLiteral("name")).toString(), QStringLiteral("Adapter"));
        EXPECT_EQ(context.value(QStringLiteral("vendor_id")).toString(), QString::fromLatin1(c.vendorText));
        EXPECT_EQ(context.value(QStringLiteral("driver_version")).toString(), QStringLiteral("31.0.15.5222"));
        const QVariant memory = context.value(QStringLiteral("memory_size"));
        EXPECT_EQ(memory.typeId(), QMetaType::LongLong);
        EXPECT_EQ(memory.toLongLong(), c.memoryMiB);
    }
}

using Tags = QList<QPair<QString, QString>>;

TEST(SentryGpuTags, SelectionIntegratedVendorDriverInThatOrder)
{
    SentryGpuInfo gpu;
    gpu.name = QStringLiteral("Iris Xe");
    gpu.vendorId = 0x8086;
    gpu.driverVersion = QStringLiteral("31.0.101.4502");
    gpu.selection = QStringLiteral("high-performance");
    for (const bool integrated : {true, false}) {
        gpu.integrated = integrated;
        EXPECT_EQ(sentryGpuTags(gpu),
                  (Tags{{QStringLiteral("gpu.selection"), QStringLiteral("high-performance")},
                        {QStringLiteral("gpu.integrated"), integrated ? QStringLiteral("true") : QStringLiteral("false")},
                        {QStringLiteral("gpu.vendor"), QStringLiteral("0x8086")},
                        {QStringLiteral("gpu.driver"), QStringLiteral("31.0.101.4502")}}));
    }
}

struct DecodeTagsCase
{
    const char *name;
    QList<SentryDecodePath> paths;
    Tags expected;
};

TEST(SentryDecodeTags, OneTagPerPathThenTheBestTier)
{
    const DecodeTagsCase cases[] = {
        {"empty", {}, {}},
        {"mixed",
         {{QStringLiteral("h264"), false, 2, QStringLiteral("native")},
          {QStringLiteral("hevc"), true, 1, QStringLiteral("native")}},
         {{QStringLiteral("decode.h264"), QStringLiteral("native")},
          {QStringLiteral("decode.hevc_10bit"), QStringLiteral("native")},
          {QStringLiteral("gpu.decode_tier"), QStringLiteral("1")}}},
        {"noPositiveTier",
         {{QStringLiteral("av1"), false, 0, QStringLiteral("software")},
          {QStringLiteral("vp9"), false, -3, QStringLiteral("software")}},
         {{QStringLiteral("decode.av1"), QStringLiteral("software")},
          {QStringLiteral("decode.vp9"), QStringLiteral("software")},
          {QStringLiteral("gpu.decode_tier"), QStringLiteral("0")}}},
        // A path without a tier must not hide the others' best tier.
        {"zeroAmongPositive",
         {{QStringLiteral("prores"), false, 0, QStringLiteral("software")},
          {QStringLiteral("h264"), false, 3, QStringLiteral("d3d11va")},
          {QStringLiteral("hevc"), false, 2, QStringLiteral("d3d11va")}},
         {{QStringLiteral("decode.prores"), QStringLiteral("software")},
          {QStringLiteral("decode.h264"), QStringLiteral("d3d11va")},
          {QStringLiteral("decode.hevc"), QStringLiteral("d3d11va")},
          {QStringLiteral("gpu.decode_tier"), QStringLiteral("2")}}},
    };
    for (const DecodeTagsCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentryDecodeTags(c.paths), c.expected);
    }
}

} // namespace
