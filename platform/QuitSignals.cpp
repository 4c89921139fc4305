#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
struct sigaction s_previousTerm;
struct sigaction s_previousInt;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means a quit request is already pending; dropping this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return false;
    }
    return true;
}

void closePipe()
{
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

QuitSignals::QuitSignals(Action action, QObject *parent)
    : QObject(parent)
    , m_action(std::move(action))
{
    if (s_pipe[0] >= 0) {
        std::fprintf(stderr, "QuitSignals: a handler is already installed\n");
        return;
    }
    if (!makePipe()) {
        std::fprintf(stderr, "QuitSignals: cannot create the signal pipe\n");
        return;
    }

    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action_ = {};
    action_.sa_handler = onSignal;
    sigemptyset(&action_.sa_mask);
    action_.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action_, &s_previousTerm);
    ::sigaction(SIGINT, &action_, &s_previousInt);
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    ::sigaction(SIGTERM, &s_previousTerm, nullptr);
    ::sigaction(SIGINT, &s_previousInt, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    closePipe();
}

void QuitSignals::onReadable()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) {
        if (m_action)
            m_action(byte);
    }
}
