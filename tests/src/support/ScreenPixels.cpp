#include "tests/src/support/ScreenPixels.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

struct ScreenPixels::Grabber
{
    pid_t pid = -1;
    int fd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    std::vector<Sample> samples;
};

ScreenPixels::ScreenPixels() = default;

ScreenPixels::~ScreenPixels()
{
    stop();
}

std::int64_t ScreenPixels::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int ScreenPixels::clipSecond(const Sample &s)
{
    if (isRed(s))
        return 0;
    if (isGreen(s))
        return 1;
    if (isBlue(s))
        return 2;
    if (isWhite(s))
        return 3;
    return -1;
}

bool ScreenPixels::start(const QList<QPoint> &points, int fps, QString *error)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (error)
            *error = QStringLiteral("no DISPLAY");
        return false;
    }
    for (const QPoint &point : points) {
        auto grabber = std::make_unique<Grabber>();
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            if (error)
                *error = QStringLiteral("no pipe");
            return false;
        }
        const std::string input = display.toStdString() + "+" + std::to_string(point.x()) + "," +
                                  std::to_string(point.y());
        const std::string rate = std::to_string(fps);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            // A 2 x 2 region: the point is its top-left pixel.
            ::execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                     "-framerate", rate.c_str(), "-video_size", "2x2", "-i", input.c_str(), "-f", "rawvideo",
                     "-pix_fmt", "rgb24", "-flush_packets", "1", "-", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        if (pid < 0) {
            ::close(pipeFds[0]);
            if (error)
                *error = QStringLiteral("cannot start ffmpeg");
            return false;
        }
        grabber->pid = pid;
        grabber->fd = pipeFds[0];
        Grabber *g = grabber.get();
        grabber->reader = std::thread([g] {
            std::array<unsigned char, 12> frame{};
            std::size_t have = 0;
            for (;;) {
                const ssize_t n = ::read(g->fd, frame.data() + have, frame.size() - have);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                have += static_cast<std::size_t>(n);
                if (have < frame.size())
                    continue;
                have = 0;
                const Sample sample{nowNs(), frame[0], frame[1], frame[2]};
                const std::lock_guard lock(g->mutex);
                g->samples.push_back(sample);
            }
        });
        m_grabbers.push_back(std::move(grabber));
    }
    return true;
}

void ScreenPixels::stop()
{
    for (const auto &grabber : m_grabbers) {
        if (grabber->pid > 0) {
            ::kill(grabber->pid, SIGTERM);
            ::waitpid(grabber->pid, nullptr, 0);
            grabber->pid = -1;
        }
        if (grabber->reader.joinable())
            grabber->reader.join();
        if (grabber->fd >= 0) {
            ::close(grabber->fd);
            grabber->fd = -1;
        }
    }
}

std::vector<ScreenPixels::Sample> ScreenPixels::samples(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_grabbers.size()))
        return {};
    const Grabber &g = *m_grabbers[static_cast<std::size_t>(index)];
    const std::lock_guard lock(g.mutex);
    return g.samples;
}

ScreenPixels::Sample ScreenPixels::latest(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_grabbers.size()))
        return {};
    const Grabber &g = *m_grabbers[static_cast<std::size_t>(index)];
    const std::lock_guard lock(g.mutex);
    return g.samples.empty() ? Sample{} : g.samples.back();
}
