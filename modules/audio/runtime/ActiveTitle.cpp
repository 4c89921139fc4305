#include "modules/audio/runtime/ActiveTitle.h"

ActiveTitle::ActiveTitle(QObject *track, QObject *styling, QObject *parent)
    : QObject(parent)
    , m_track(track)
    , m_styling(styling)
{
}
