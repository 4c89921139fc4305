#include "tests/engine/videoengine/support/SenderProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace videotest {

namespace {

pid_t spawn(const std::vector<std::string> &arguments, const char *stdoutPath, const std::string &logPath,
            std::string *error)
{
    std::vector<char *> argv;
    std::string program = "ffmpeg";
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.empty() ? "/dev/null" : logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (error)
            *error = std::string("cannot start ffmpeg: ") + std::strerror(spawned);
        return -1;
    }
    return pid;
}

bool reaped(pid_t pid, int options)
{
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, options);
        if (got == pid || (got < 0 && errno != EINTR))
            return true;
        if (got == 0)
            return false;
    }
}

} // namespace

SenderProcess::~SenderProcess()
{
    stop();
}

bool SenderProcess::start(const std::vector<std::string> &arguments, const std::string &logPath, std::string *error)
{
    stop();
    m_pid = spawn(arguments, "/dev/null", logPath, error);
    return m_pid > 0;
}

void SenderProcess::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!reaped(m_pid, WNOHANG)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            reaped(m_pid, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

bool SenderProcess::running()
{
    if (m_pid <= 0)
        return false;
    if (reaped(m_pid, WNOHANG)) {
        m_pid = -1;
        return false;
    }
    return true;
}

int freeLoopbackUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool loopbackUdpPortTaken(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool taken = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    close(fd);
    return taken;
}

bool ffmpegHasSrt()
{
    FILE *pipe = popen("ffmpeg -hide_banner -protocols 2>/dev/null", "r");
    if (!pipe)
        return false;
    // The list names input protocols first, then output protocols.
    bool input = false;
    bool output = false;
    bool inOutputs = false;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (text.rfind("Output:", 0) == 0)
            inOutputs = true;
        const std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos && first > 0 && text.substr(first) == "srt")
            (inOutputs ? output : input) = true;
    }
    pclose(pipe);
    return input && output;
}

namespace {

std::vector<std::string> realTimeSender(const std::string &url, const std::string &picture, const std::string &sound,
                                        int framesPerSecond)
{
    const std::string rate = std::to_string(framesPerSecond);
    return {"-nostdin", "-hide_banner", "-loglevel", "error", "-re",
            "-f", "lavfi", "-i", picture,
            "-f", "lavfi", "-i", sound,
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", rate, "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "128k",
            // Sound sent as it is encoded, as live encoders do; the muxer's
            // default gathers up to 350 ms of it behind the pictures.
            "-muxdelay", "0.04", "-flush_packets", "1",
            "-f", "mpegts", url};
}

std::string sizeOf(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

std::vector<std::string> flashAndBeepSender(const std::string &url, int width, int height, int framesPerSecond)
{
    const std::string rate = std::to_string(framesPerSecond);
    // The flash covers the first picture of each second only.
    const std::string picture = "color=c=black:s=" + sizeOf(width, height) + ":r=" + rate +
                                ",drawbox=c=white:t=fill:enable='lt(mod(n\\," + rate + ")\\,1)'";
    const std::string sound = "aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:c=stereo";
    return realTimeSender(url, picture, sound, framesPerSecond);
}

std::vector<std::string> patternSender(const std::string &url, int width, int height, int framesPerSecond)
{
    const std::string picture =
        "testsrc2=size=" + sizeOf(width, height) + ":rate=" + std::to_string(framesPerSecond);
    return realTimeSender(url, picture, "aevalsrc=0.3*sin(2*PI*440*t):s=48000:c=stereo", framesPerSecond);
}

} // namespace videotest
