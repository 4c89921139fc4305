#pragma once

// Ends the console at once, with one critical line, when its X display goes
// away under it.
//
// Qt's X11 platform and Xlib answer a lost display connection with exit(1)
// from whichever thread notices: the GUI thread inside event dispatch, a
// render thread inside a GL call, often both. exit() then runs the static
// destructors while every other thread still runs, and the process aborts
// ("pure virtual method called") or crashes. While a guard exists, the first
// thread to notice logs the loss and ends the process with status 1 without
// running any destructor; any other thread that notices waits for that end.
// The orderly teardown cannot run: the GUI thread never returns from the
// event dispatch that noticed, and the render threads a teardown would wait
// for are stuck on the same dead connection.
//
// One guard at a time, made after the application object; it does nothing
// outside the X11 platform. An exit() with the display still connected is
// left alone.
class DisplayLossGuard
{
public:
    DisplayLossGuard();
    ~DisplayLossGuard();
    DisplayLossGuard(const DisplayLossGuard &) = delete;
    DisplayLossGuard &operator=(const DisplayLossGuard &) = delete;

    bool isInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
