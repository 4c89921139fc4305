#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace stalltest {

// A named pipe standing in for a file on a disk that does not answer (a
// network share that went away, a hung mount): a reader opening it blocks
// until the test lets a writer in. The gate always opens at the end, so no
// worker stays stuck past the test.
class StalledFile
{
public:
    StalledFile()
    {
        const char *tmp = std::getenv("HVX_TEST_TMP");
        path = std::string(tmp ? tmp : "/tmp") + "/stalled-" + std::to_string(::getpid()) + "-"
               + std::to_string(s_count++) + ".wav";
        ::unlink(path.c_str());
        made = ::mkfifo(path.c_str(), 0600) == 0;
        // A reader that has let go before the bytes arrive must cost the
        // write, not the test process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~StalledFile()
    {
        release(1);
        ::unlink(path.c_str());
    }
    StalledFile(const StalledFile &) = delete;
    StalledFile &operator=(const StalledFile &) = delete;

    // Lets a blocked reader in and ends the file at once: it is no media.
    // The reader may not have reached its open yet (a writer can only open
    // the pipe once a reader has), so keep trying for a while.
    void release(int attempts = 20000) { answer("not a media file", attempts); }

    // Lets a blocked reader in and hands it the bytes of `mediaPath`, so the
    // reader goes on as with a file that answered late. The file must fit
    // the pipe's buffer (64 KiB).
    void releaseWith(const std::string &mediaPath)
    {
        std::ifstream in(mediaPath, std::ios::binary);
        answer(std::string(std::istreambuf_iterator<char>(in), {}), 20000);
    }

    std::string path;
    bool made = false;

private:
    void answer(const std::string &bytes, int attempts)
    {
        if (m_released)
            return;
        int fd = -1;
        for (int attempt = 0; attempt < attempts && fd < 0; ++attempt) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0 && errno != ENXIO)
                break;
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0) {
            m_released = true;
            [[maybe_unused]] const auto written = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
        }
    }

    bool m_released = false;
    static inline int s_count = 0;
};

} // namespace stalltest
