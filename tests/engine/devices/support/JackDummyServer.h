#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

// A private JACK server on the dummy driver (no sound card needed), started
// for one test and stopped by its process id. Starting it points this
// process's JACK clients at it through JACK_DEFAULT_SERVER. Plain C++, so
// engine tests without Qt can use it too.
//
//   testsupport::JackDummyServer jack;
//   HVX_START_JACK_OR_SKIP(jack);
class JackDummyServer {
public:
    enum class Start { Running, NotInstalled, Failed };

    JackDummyServer() = default;
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer &) = delete;
    JackDummyServer &operator=(const JackDummyServer &) = delete;

    // Starts `jackd --no-realtime -n hvx-test-<pid> -d dummy -r <rate> -p
    // <period>` in its own process group and waits until clients can reach
    // it (a bounded number of `jack_wait` tries). NotInstalled when jackd is
    // not on PATH; Failed when it would not come up (error() says why, with
    // the end of the server's output).
    Start start(int sampleRateHz = 48000, int periodFrames = 256);

    // Ends the server (SIGTERM, SIGKILL if it lingers) and reaps it. Safe to
    // call twice; the destructor calls it.
    void stop();

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    const std::string &serverName() const { return m_name; }
    // "jackd not installed", or why the start failed.
    const std::string &error() const { return m_error; }

    // A start failure fails the test in CI (CI is "true"); elsewhere a
    // machine that cannot run jackd skips it.
    static bool startFailureIsFatal();

private:
    bool waitUntilReachable();
    std::string logTail() const;
    bool m_retriedStaleTable = false;

    pid_t m_pid = -1;
    std::string m_name;
    std::string m_logPath;
    std::string m_error;
};

} // namespace testsupport

// Starts `server` or ends the test: skipped when jackd is not installed (or,
// outside CI, cannot start), failed when it cannot start in CI.
#define HVX_START_JACK_OR_SKIP(server)                                                         \
    do {                                                                                       \
        const auto hvxJackStart_ = (server).start();                                           \
        if (hvxJackStart_ == ::testsupport::JackDummyServer::Start::NotInstalled)              \
            GTEST_SKIP() << (server).error();                                                  \
        if (hvxJackStart_ == ::testsupport::JackDummyServer::Start::Failed) {                  \
            if (::testsupport::JackDummyServer::startFailureIsFatal())                         \
                FAIL() << (server).error();                                                    \
            GTEST_SKIP() << (server).error();                                                  \
        }                                                                                      \
    } while (false)
