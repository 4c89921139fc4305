#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace videotest {

// An ffmpeg command-line process that sends a stream while a test or a
// benchmark receives it. Its output goes to a log file for the failure
// message. Stopped (politely, then for good) when destroyed.
class SenderProcess
{
public:
    SenderProcess() = default;
    ~SenderProcess();

    SenderProcess(const SenderProcess &) = delete;
    SenderProcess &operator=(const SenderProcess &) = delete;

    // Starts `ffmpeg` with `arguments` (without the program name). False
    // with the reason in `*error` when given.
    bool start(const std::vector<std::string> &arguments, const std::string &logPath, std::string *error = nullptr);
    // Asks it to end, waits up to two seconds, then kills it.
    void stop();
    bool running();

private:
    pid_t m_pid = -1;
};

// A UDP port on 127.0.0.1 that nothing used a moment ago; 0 when none could
// be found.
int freeLoopbackUdpPort();

// Whether something holds UDP port `port` on 127.0.0.1 (a listener is up).
bool loopbackUdpPortTaken(int port);

// Whether the ffmpeg command line reads and writes SRT.
bool ffmpegHasSrt();

// The arguments of a real-time sender of a black picture that flashes white
// for its first picture of every second, with a 1 kHz beep of 50 ms at the
// same moment, as H.264 + AAC in MPEG-TS to `url`.
std::vector<std::string> flashAndBeepSender(const std::string &url, int width, int height, int framesPerSecond);

// The same sender with a moving test pattern and a steady tone, which costs
// a decoder what camera pictures cost.
std::vector<std::string> patternSender(const std::string &url, int width, int height, int framesPerSecond);

} // namespace videotest
