#include "platform/ThreadPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Linux keeps a nice value per thread: PRIO_PROCESS with a thread id
// addresses that one thread, not the whole process.
id_t currentThreadId()
{
    return static_cast<id_t>(::syscall(SYS_gettid));
}

} // namespace

namespace platform {

bool setCurrentThreadNice(int nice)
{
    return ::setpriority(PRIO_PROCESS, currentThreadId(), nice) == 0;
}

int currentThreadNice()
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 ? value : 0;
}

} // namespace platform
