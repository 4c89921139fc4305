#include "platform/DisplayLossGuard.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

std::atomic<xcb_connection_t *> s_connection{nullptr};
XIOErrorHandler s_previousIoHandler = nullptr;
bool s_ioHandlerSet = false;

[[noreturn]] void endForLostDisplay()
{
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        // Another thread is ending the process; nothing here may go on.
        for (;;)
            ::pause();
    }
    qCritical("The connection to the display was lost: the console ends now, without its teardown");
    std::fflush(nullptr);
    ::_exit(1);
}

// Replaces Qt's handler, which ends in Xlib's default one and so in exit().
int onXlibIoError(Display *)
{
    endForLostDisplay();
}

// Qt's event dispatch calls exit() itself on the GUI thread. exit() destroys
// the calling thread's own thread_local objects before any static object or
// atexit function, so this sentinel of the guard's thread comes first.
struct ExitCheck
{
    ~ExitCheck()
    {
        xcb_connection_t *connection = s_connection.load();
        if (connection && xcb_connection_has_error(connection))
            endForLostDisplay();
    }
};

} // namespace

DisplayLossGuard::DisplayLossGuard()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || s_connection.load())
        return;
    static thread_local ExitCheck exitCheck;
    (void)exitCheck;
    s_connection.store(x11->connection());
    if (x11->display()) {
        s_previousIoHandler = XSetIOErrorHandler(onXlibIoError);
        s_ioHandlerSet = true;
    }
    m_installed = true;
}

DisplayLossGuard::~DisplayLossGuard()
{
    if (!m_installed)
        return;
    if (s_ioHandlerSet) {
        XSetIOErrorHandler(s_previousIoHandler);
        s_previousIoHandler = nullptr;
        s_ioHandlerSet = false;
    }
    s_connection.store(nullptr);
}
