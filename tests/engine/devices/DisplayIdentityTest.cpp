#include "engine/devices/DisplayIdentity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace devices;

std::uint16_t packLetters(int a, int b, int c)
{
    return static_cast<std::uint16_t>((a << 10) | (b << 5) | c);
}

TEST(DisplayIdentity, EmptyInputsGiveEmptyIdsNeverABarePrefix)
{
    EXPECT_EQ(macHardwareId(""), "");
    EXPECT_EQ(winHardwareId("", 0x1234, 0x1), "");
    EXPECT_EQ(winDevicePathId(""), "");
    EXPECT_EQ(macHardwareId("A1-B2"), "uuid:A1-B2");
    EXPECT_EQ(winDevicePathId("\\\\?\\DISPLAY#X"), "wdp:\\\\?\\DISPLAY#X");
    EXPECT_EQ(iosDisplayId(true), "ios:main");
    EXPECT_EQ(iosDisplayId(false), "ios:external");
}

TEST(DisplayIdentity, WindowsIdPadsProductAndSerialInUpperCaseHex)
{
    EXPECT_EQ(winHardwareId("DEL", 0xa, 0xbeef), "edid:DEL-000A-0x0000BEEF");
    EXPECT_EQ(winHardwareId("GSM", 0xFFFF, 0xFFFFFFFFu), "edid:GSM-FFFF-0xFFFFFFFF");
    // The text is cut where the fixed 64-byte buffer ends.
    const std::string longMaker(80, 'M');
    EXPECT_EQ(winHardwareId(longMaker, 1, 2).size(), 63u);
}

TEST(DisplayIdentity, ManufacturerCodeDecodesThreeLettersOrNothing)
{
    struct Case {
        std::uint16_t code;
        std::string letters;
    };
    const std::vector<Case> cases = {
        {packLetters(4, 5, 12), "DEL"},
        {static_cast<std::uint16_t>(0x8000 | packLetters(4, 5, 12)), "DEL"},
        {packLetters(1, 26, 1), "AZA"},
        {packLetters(0, 5, 12), ""},
        {packLetters(4, 0, 12), ""},
        {packLetters(4, 5, 0), ""},
        {packLetters(27, 5, 12), ""},
        {packLetters(4, 31, 12), ""},
        {packLetters(4, 5, 29), ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeEdidManufacturer(c.code), c.letters) << std::hex << c.code;
        const auto swapped = static_cast<std::uint16_t>(((c.code & 0xFF) << 8) | (c.code >> 8));
        EXPECT_EQ(decodeWindowsEdidManufacturer(swapped), c.letters) << std::hex << c.code;
    }
}

TEST(DisplayIdentity, RoutePortsNameOneConnectionOrNone)
{
    struct Case {
        std::vector<std::string> ports;
        std::int32_t connection;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{"Speaker", "HDMIOutput"}, 2},
        {{"AirPlay"}, 3},
        {{"HDMIOutput", "AirPlay"}, 0},
        {{"HDMIOutputX", "airplay"}, 0},
        {{"HDMIOutput", "HDMIOutput"}, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionFromRoutePorts(c.ports), c.connection);
}

TEST(DisplayIdentity, IosRecordsTakeNativeSizeElsePointSize)
{
    IosScreenFacts external;
    external.width = 1024;
    external.height = 768;
    external.maximumFramesPerSecond = 60;
    external.routePorts = {"HDMIOutput"};
    const Display fallback = makeIosDisplay(external);
    EXPECT_EQ(fallback.id, "ios:external");
    EXPECT_EQ(fallback.matchKey, "ios:external");
    EXPECT_EQ(fallback.name, "External display");
    EXPECT_EQ(fallback.width, 1024);
    EXPECT_EQ(fallback.height, 768);
    EXPECT_DOUBLE_EQ(fallback.refreshHz, 60.0);
    EXPECT_EQ(fallback.platform, 3);
    EXPECT_EQ(fallback.connection, 2);

    IosScreenFacts main;
    main.isMain = true;
    main.nativeWidth = 2732;
    main.nativeHeight = 2048;
    main.width = 1366;
    main.height = 1024;
    main.routePorts = {"AirPlay"};
    const Display own = makeIosDisplay(main);
    EXPECT_EQ(own.id, "ios:main");
    EXPECT_EQ(own.name, "Built-in display");
    EXPECT_EQ(own.width, 2732);
    EXPECT_EQ(own.height, 2048);
    EXPECT_EQ(own.connection, 1);
    EXPECT_EQ(own.rateNum, 0);
    EXPECT_EQ(own.rateDen, 0);
}

} // namespace
