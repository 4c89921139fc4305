#pragma once

class QWindow;

// Window behaviour that only some desktop platforms offer. GUI thread.
namespace video {

// Lifts a full-screen output window above the desktop's menu bar where the
// platform has one to lift it over; otherwise nothing.
void raiseWindowAboveMenuBar(QWindow *window);
// Lets the platform keep the window's content at w:h while the user drags;
// false when it cannot (the caller then corrects the size itself).
bool lockWindowContentAspectRatio(QWindow *window, int w, int h);

} // namespace video
