#include "platform/DisplayAwake.h"

namespace video {

namespace {

int gDisplayAwakeHolders = 0;
// The desktop session offers no keep-awake request this layer can make
// without a session bus, so the id stays 0 and only the holders count.
unsigned gDisplayAwakeAssertion = 0;

} // namespace

void holdDisplayAwake()
{
    ++gDisplayAwakeHolders;
}

void releaseDisplayAwake()
{
    if (gDisplayAwakeHolders <= 0)
        return;
    --gDisplayAwakeHolders;
    if (gDisplayAwakeHolders == 0)
        gDisplayAwakeAssertion = 0;
}

int displayAwakeHolders()
{
    return gDisplayAwakeHolders;
}

unsigned displayAwakeAssertionId()
{
    return gDisplayAwakeAssertion;
}

bool displayAwakeReportedByOs()
{
    return false;
}

} // namespace video
