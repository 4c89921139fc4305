// The idle clip: one looping decoder shared by every canvas, decoding only
// while a canvas shows it or a held switch still needs it.
#include "engine/video/VideoEngine.h"

#include "engine/video/SourceEntry.h"
#include "engine/video/SourceLocation.h"
#include "engine/videoengine/VideoSourceConfig.h"

#include <QCoreApplication>

namespace engine {

namespace {

constexpr std::int64_t kStartLeadNs = 100'000'000;

} // namespace

void VideoEngine::ensureIdleSource()
{
    if (m_idleEntry)
        return;
    SourcePlayback playback;
    playback.loopCount = -1;
    m_idleEntry = newEntry(QStringLiteral("Idle"), playback);
    SourceEntry &entry = *m_idleEntry;

    QByteArray path;
    if (qEnvironmentVariableIsSet("ENGINE_IDLE_VIDEO_URI"))
        path = pathFromUri(qEnvironmentVariable("ENGINE_IDLE_VIDEO_URI"));
    else
        path = builtInIdleClip(QCoreApplication::applicationDirPath()).toUtf8();
    if (path.isEmpty()) {
        entry.lastError = QStringLiteral("no idle clip found");
        entry.source = std::make_unique<videoengine::VideoSource>();
        return;
    }
    if (missingLocalFile(path)) {
        entry.lastError = QStringLiteral("no such file: ") + QString::fromUtf8(path);
        entry.source = std::make_unique<videoengine::VideoSource>();
        return;
    }
    startOpen(entry, sourceConfig(entry, QString::fromUtf8(path), playback, {}, {}, {}));
    startSource(entry, continuousNowNs() + kStartLeadNs, true, false);
}

void VideoEngine::refreshIdleDecoding()
{
    if (!m_idleEntry || (!m_idleEntry->opening && !m_idleEntry->source))
        return;
    SourceEntry &entry = *m_idleEntry;
    bool needed = !m_idleHeldCanvases.isEmpty();
    for (const auto &[canvasId, selected] : m_selection)
        needed = needed || selected.contains(kIdleBranch);
    if (entry.paused != needed)
        return;
    entry.paused = needed ? false : entry.started;
    const std::int64_t now = continuousNowNs();
    if (needed)
        queueResume(entry, now);
    else
        queuePause(entry, now);
}

} // namespace engine
