#pragma once

// Background threads that must yield to the show, audio and video threads.
// Qt's thread priorities ask the scheduler for nothing under Linux's default
// policy, so the calling thread lowers its own nice value instead.
namespace platform {

// Sets the calling thread's nice value (0 normal, 19 lowest); true on
// success. Raising a thread above normal again needs rights the console
// does not have, so callers only ever lower it.
bool setCurrentThreadNice(int nice);

// The calling thread's nice value; 0 when it cannot be read.
int currentThreadNice();

} // namespace platform
