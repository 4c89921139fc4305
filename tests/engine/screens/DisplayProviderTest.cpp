#include "engine/devices/EventThread.h"
#include "platform/DisplayProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using devices::modeRate;
using devices::readEdid;

std::vector<std::uint8_t> edidBlock(const char *monitorName)
{
    std::vector<std::uint8_t> edid(128, 0);
    // "DEL": letters 4, 5, 12 packed big-endian.
    edid[8] = 0x10;
    edid[9] = 0xAC;
    edid[10] = 0x34; // product 0x1234, little-endian
    edid[11] = 0x12;
    edid[12] = 0xEF; // serial 0x0000BEEF
    edid[13] = 0xBE;
    if (monitorName) {
        const std::size_t at = 72;
        edid[at + 3] = 0xFC;
        std::memset(&edid[at + 5], ' ', 13);
        std::memcpy(&edid[at + 5], monitorName, std::min<std::size_t>(std::strlen(monitorName), 13));
        if (std::strlen(monitorName) < 13)
            edid[at + 5 + std::strlen(monitorName)] = '\n';
    }
    return edid;
}

TEST(DisplayProvider, EdidGivesTheIdAndMonitorName)
{
    const devices::EdidFacts facts = readEdid(edidBlock("U2720Q"));
    EXPECT_EQ(facts.id, "edid:DEL-1234-0x0000BEEF");
    EXPECT_EQ(facts.name, "U2720Q");
    EXPECT_EQ(readEdid(edidBlock(nullptr)).name, "");
    EXPECT_EQ(readEdid(std::vector<std::uint8_t>(64, 0)).id, "");
    std::vector<std::uint8_t> unreadable = edidBlock(nullptr);
    unreadable[8] = 0;
    unreadable[9] = 0;
    EXPECT_EQ(readEdid(unreadable).id, "");
}

TEST(DisplayProvider, ModeRateIsReducedOrNothing)
{
    struct Case {
        std::uint32_t dotClock, htotal, vtotal;
        std::int64_t num, den;
    };
    const std::vector<Case> cases = {
        {148500000, 2200, 1125, 60, 1},
        {148351648, 2200, 1125, 18543956, 309375},
        {0, 2200, 1125, 0, 0},
        {148500000, 0, 1125, 0, 0},
    };
    for (const Case &c : cases) {
        const devices::ModeRate rate = modeRate(c.dotClock, c.htotal, c.vtotal);
        EXPECT_EQ(rate.num, c.num);
        EXPECT_EQ(rate.den, c.den);
    }
}

TEST(DisplayProvider, NoXDisplayGivesAnEmptyList)
{
    const char *saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":999999", 1);
    devices::EventThread thread;
    EXPECT_TRUE(devices::makeDisplayProvider(thread)->enumerate().empty());
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
