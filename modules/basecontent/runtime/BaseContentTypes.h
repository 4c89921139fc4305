#pragma once

#include "modules/video/models/CanvasIdleContent.h"

#include <QHash>
#include <QString>

// The GUI side's view of one stream's live input. A stream nobody runs
// reads as not running and lost.
struct BaseStreamView
{
    bool running = false;
    int state = 3; // an engine::LiveInputState value
};

// One canvas's idle content as posted to the show thread, resolved there
// without a look back at the GUI side's objects.
struct BaseCanvasSnapshot
{
    QString canvasId;
    bool enabled = false;
    CanvasIdleContent idle;
    QString mediaUrl;
    QString backupMediaUrl;
    QHash<QString, BaseStreamView> streams;
};
