#include "tests/engine/devices/support/JackDummyServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

TEST(JackDummyServer, StartsReachableAndStopsByPid)
{
    testsupport::JackDummyServer jack;
    HVX_START_JACK_OR_SKIP(jack);
    ASSERT_TRUE(jack.running());
    EXPECT_EQ(jack.serverName(), "hvx-test-" + std::to_string(::getpid()));
    const char *server = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(std::string(server), jack.serverName());

    const pid_t pid = jack.pid();
    jack.stop();
    EXPECT_FALSE(jack.running());
    // Reaped: the id no longer names a child of ours.
    EXPECT_EQ(::kill(pid, 0), -1);
    jack.stop();
}

} // namespace
