#include "modules/video/runtime/RenderPump.h"

bool RenderPump::event(QEvent *event)
{
    return QObject::event(event);
}
