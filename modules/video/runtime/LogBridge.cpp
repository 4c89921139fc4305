#include "modules/video/runtime/LogBridge.h"

#include "engine/codec/FfmpegLog.h"
#include "engine/logging/Log.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcAvGpu, "hvx.av.gpu", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvFfmpeg, "hvx.av.ffmpeg", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvCodec, "hvx.av.codec", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvAudio, "hvx.av.audio", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvVideo, "hvx.av.video", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAvTransport, "hvx.av.transport", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAv, "hvx.av", QtInfoMsg)

namespace logbridge {
namespace {

struct Route
{
    const char *tag;
    const QLoggingCategory &(*category)();
};

const Route kRoutes[] = {
    {"gpu", &lcAvGpu},
    {"ffmpeg", &lcAvFfmpeg},
    {"codec", &lcAvCodec},
    {"audio", &lcAvAudio},
    {"video", &lcAvVideo},
    {"transport", &lcAvTransport},
};

const QLoggingCategory &categoryFor(const char *tag)
{
    if (tag) {
        for (const Route &route : kRoutes) {
            if (std::strcmp(route.tag, tag) == 0)
                return route.category();
        }
    }
    return lcAv();
}

// The engine's sink. The text goes through "%s" so percent signs in it are
// never read as directives; an error is critical, never fatal.
void toQt(void *user, logging::Level level, const char *tag, const char *text)
{
    (void)user;
    const QLoggingCategory &category = categoryFor(tag);
    const char *line = text ? text : "";
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (level) {
    case logging::Level::Debug:
        if (category.isDebugEnabled())
            logger.debug("%s", line);
        break;
    case logging::Level::Info:
        if (category.isInfoEnabled())
            logger.info("%s", line);
        break;
    case logging::Level::Warning:
        if (category.isWarningEnabled())
            logger.warning("%s", line);
        break;
    case logging::Level::Error:
        if (category.isCriticalEnabled())
            logger.critical("%s", line);
        break;
    }
}

} // namespace

void installQtLogBridge()
{
    logging::setLogSink(&toQt, nullptr);
    codec::routeFfmpegLogToAvLog();
}

} // namespace logbridge
