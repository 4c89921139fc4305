#include "tests/engine/devices/support/JackDummyServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

bool anyJackdRunning()
{
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return true;
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "jackd") {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// JACK keeps a machine-wide table of a few servers in shared memory and
// frees an entry only when a server of the same name starts again, so every
// server that died without shutting down (a killed test run) keeps its entry
// for good, until "Too many servers already active". With no jackd running
// at all, every entry is stale: the table is dropped and jackd makes a new
// one.
bool dropStaleServerTable()
{
    if (anyJackdRunning())
        return false;
    DIR *shm = ::opendir("/dev/shm");
    if (shm == nullptr)
        return false;
    const std::string own = "jack-" + std::to_string(::getuid()) + "-";
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(shm)) {
        const std::string name = entry->d_name;
        if (name == "jack-shm-registry" || name.rfind(own, 0) == 0)
            names.push_back(name);
    }
    ::closedir(shm);
    for (const std::string &name : names)
        ::unlink(("/dev/shm/" + name).c_str());
    return !names.empty();
}


// Each try waits up to a second inside jack_wait; a slow CI machine gets
// many chances before the start counts as failed.
constexpr int kReachTries = 20;
// Polls of the server's exit after SIGTERM before it is killed outright.
constexpr int kExitPolls = 300;

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Starts a program with its output sent to `logFd` (or discarded when it is
// -1) and returns its process id, or -1 when it could not be forked.
pid_t spawn(const std::string &program, const std::vector<std::string> &args, int logFd, bool ownGroup)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls from here on.
    if (ownGroup)
        ::setpgid(0, 0);
    int out = logFd;
    if (out < 0)
        out = ::open("/dev/null", O_WRONLY);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Runs a program to its end; its exit status, or -1 when it could not run.
int runToEnd(const std::string &program, const std::vector<std::string> &args)
{
    const pid_t pid = spawn(program, args, -1, false);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string scratchFolder()
{
    const char *tmp = std::getenv("HVX_TEST_TMP");
    if (tmp && *tmp)
        return tmp;
    const char *sysTmp = std::getenv("TMPDIR");
    return sysTmp && *sysTmp ? sysTmp : "/tmp";
}

} // namespace

JackDummyServer::~JackDummyServer()
{
    stop();
}

bool JackDummyServer::startFailureIsFatal()
{
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

JackDummyServer::Start JackDummyServer::start(int sampleRateHz, int periodFrames)
{
    stop();
    m_error.clear();
    const std::string jackd = findOnPath("jackd");
    if (jackd.empty()) {
        m_error = "jackd not installed";
        return Start::NotInstalled;
    }

    m_name = "hvx-test-" + std::to_string(::getpid());
    // Clients started from now on (our own and jack_wait) find this server.
    ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    // A server must not start itself behind a client's back with the wrong
    // driver if ours is not up yet.
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    m_logPath = scratchFolder() + "/" + m_name + ".log";
    const int logFd = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = spawn(jackd,
                  {"--no-realtime", "-n", m_name, "-d", "dummy", "-r", std::to_string(sampleRateHz), "-p",
                   std::to_string(periodFrames)},
                  logFd, true);
    if (logFd >= 0)
        ::close(logFd);
    if (m_pid < 0) {
        m_error = std::string("jackd could not be started: ") + std::strerror(errno);
        return Start::Failed;
    }
    if (!waitUntilReachable()) {
        stop();
        if (!m_retriedStaleTable && m_error.find("Too many servers") != std::string::npos && dropStaleServerTable()) {
            m_retriedStaleTable = true;
            const Start again = start(sampleRateHz, periodFrames);
            m_retriedStaleTable = false;
            return again;
        }
        return Start::Failed;
    }
    return Start::Running;
}

bool JackDummyServer::waitUntilReachable()
{
    const std::string jackWait = findOnPath("jack_wait");
    if (jackWait.empty()) {
        m_error = "jack_wait not installed (it comes with jackd)";
        return false;
    }
    for (int attempt = 0; attempt < kReachTries; ++attempt) {
        int status = 0;
        const pid_t gone = ::waitpid(m_pid, &status, WNOHANG);
        if (gone == m_pid) {
            m_pid = -1;
            m_error = "jackd exited while starting:\n" + logTail();
            return false;
        }
        if (runToEnd(jackWait, {"-s", m_name, "-w", "-t", "1"}) == 0)
            return true;
    }
    m_error = "jackd did not become reachable after " + std::to_string(kReachTries) + " tries:\n" + logTail();
    return false;
}

void JackDummyServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int poll = 0; poll < kExitPolls && !reaped; ++poll) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

std::string JackDummyServer::logTail() const
{
    std::ifstream log(m_logPath);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 2000;
    if (text.size() > kTail)
        text = "..." + text.substr(text.size() - kTail);
    return text.empty() ? std::string("(jackd wrote nothing)") : text;
}

} // namespace testsupport
