#pragma once

#include "modules/basecontent/runtime/BaseContentTypes.h"
#include "modules/core/playback/ClaimRuns.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace engine {
class VideoEngine;
}
namespace show {
class Show;
class ShowScheduler;
struct Claim;
}

// Keeps every canvas's idle content on air on the show thread as the lowest
// claim, so whatever a feature plays covers it and it returns when the
// feature lets go; falls back to the backup while the primary stream is
// gone, plays a stream's sound on the canvas's buses and fades it while a
// starter that fades others plays there.
class BaseContentShowCore : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        show::Show *show = nullptr;
        engine::VideoEngine *video = nullptr;
        show::ShowScheduler *scheduler = nullptr;
        std::function<qint64()> nowMs;
    };

    enum class Using : int { None = 0, Primary = 1, Backup = 2 };

    struct StreamStatus
    {
        int state = 3;
        qint64 liveSinceMs = -1;
        qint64 connectingSinceMs = -1;
        bool lost = false;
    };

    struct CanvasState
    {
        BaseCanvasSnapshot snapshot;
        Using inUse = Using::None;
        int currentKind = 0;
        QString currentMediaEntryId;
        QString currentStreamId;
        QString url;
        QStringList currentBusIds;
        QSet<QString> faders;
        QString claimId;
        QString retiringClaimId;
        QString audioClaimId;
        QString audioStreamId;
        QStringList audioBusIds;
    };

    explicit BaseContentShowCore(Deps deps, QObject *parent = nullptr);
    ~BaseContentShowCore() override;

    // Posted by the controller.
    void setCanvas(const BaseCanvasSnapshot &snapshot);
    void removeCanvas(const QString &canvasId);
    void setStreamHolds(const QHash<QString, int> &holds, const QString &streamId);
    void onRunning(const QString &streamId, const BaseStreamView &view);
    void releaseStream(const QString &streamId);
    void tick();

    // A live input's state as the video engine reports it, by stream id.
    void onStreamState(const QString &streamId, int state);

    // Starters that fade others, on the show thread.
    void fadeOthers(const QString &starterId, const QStringList &busIds);
    void starterStopped(const QString &starterId);

    QString activeContent(const QString &canvasId) const;
    bool isVisible(const QString &canvasId) const;
    bool usable(int kind, const QString &streamId, const QString &url) const;

signals:
    void canvasMirror(const QString &canvasId, const QString &content, bool visible);

private:
    struct Choice
    {
        Using inUse = Using::None;
        int kind = 0;
        QString mediaEntryId;
        QString streamId;
        QString url;
        bool operator==(const Choice &) const = default;
    };

    void apply(const QString &canvasId);
    void applyAll();
    void applyUsing(const QString &streamId);
    Choice choose(CanvasState &state);
    void submitVideo(const QString &canvasId, CanvasState &state);
    void syncAudio(const QString &canvasId);
    void releaseAudio(const QString &canvasId);
    void publish(const QString &canvasId);
    void forget(const QString &claimId);
    void forgetCanvas(const QString &canvasId);

    void onAir(const QString &claimId, const QList<QString> &keys);
    void offAir(const QString &claimId, const QList<QString> &keys);
    void remapped(const QString &claimId, const QList<QString> &removed, const QList<QString> &added);
    void onClaimLost(const QString &claimId);
    void onSourceFailed(const QString &claimId);
    bool canvasVisible(const CanvasState &state) const;
    std::pair<QString, bool> contentOf(const CanvasState &state) const;

    // The stream watch.
    StreamStatus status(const QString &streamId) const;
    void track(const QString &streamId);
    bool connectTimedOut(const QString &streamId, const StreamStatus &status) const;
    bool primaryLost(const CanvasState &state) const;
    bool isRunning(const QString &streamId) const;
    bool streamUsable(const QString &streamId) const;
    int holdOf(const QString &streamId) const;
    void armTick();

    Deps m_deps;
    QPointer<show::ShowScheduler> m_scheduler;
    QHash<QString, CanvasState> m_canvases;
    QHash<QString, QString> m_claimCanvas;
    QHash<QString, QSet<QString>> m_claimKeys;
    QSet<QString> m_retryPending;
    QSet<QString> m_audioPaused;
    QHash<QString, std::pair<QString, bool>> m_published;
    ClaimRuns m_runs;

    QHash<QString, BaseStreamView> m_streamViews;
    QHash<QString, int> m_liveStates;
    QHash<QString, int> m_holds;
    QHash<QString, StreamStatus> m_statuses;
    QSet<QString> m_releasedStreams;
    quint64 m_tickId = 0;
};
