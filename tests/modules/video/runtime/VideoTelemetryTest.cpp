#include "modules/video/runtime/VideoTelemetry.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoTelemetry, GpuFactsCopyTheSelectedAdapter)
{
    gpu::GpuSelection selection;
    selection.adapter.name = "Discrete 8G";
    selection.adapter.dedicatedVideoMemory = 8ull << 30;
    selection.adapter.vendorId = 0x1234;
    selection.adapter.integrated = true;
    selection.adapter.driverVersion = "31.0.15.3623";
    selection.source = gpu::GpuSelectionSource::Saved;

    const SentryGpuInfo info = video::sentryGpuInfo(selection);

    EXPECT_EQ(info.name, QStringLiteral("Discrete 8G"));
    EXPECT_EQ(info.memoryBytes, 8ull << 30);
    EXPECT_TRUE(info.integrated);
    EXPECT_EQ(info.vendorId, 0x1234u);
    EXPECT_EQ(info.driverVersion, QStringLiteral("31.0.15.3623"));
    EXPECT_EQ(info.selection, QStringLiteral("saved"));
}

} // namespace
