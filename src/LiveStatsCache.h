#pragma once

#include "engine/video/LiveInputState.h"
#include "modules/core/threading/Owner.h"

#include <QHash>
#include <QString>

// The statistics of live inputs as the video engine last answered, by live
// input id. GUI thread only; entries are only ever added or overwritten.
using LiveStatsCache = QHash<QString, engine::LiveInputStats>;

// Returns what the engine answered last for the input (a default record
// before its first answer) and asks it for the next answer, so a periodic
// caller never waits for the engine's thread. The answer lands in `cache`
// while `receiver` lives; the cache must live as long as the receiver.
template <typename VideoEngine>
engine::LiveInputStats askLiveStats(LiveStatsCache &cache, VideoEngine *videoEngine, QObject *receiver,
                                    const QString &inputId)
{
    if (videoEngine) {
        owner::ask(
            videoEngine, receiver, [inputId](VideoEngine &e) { return e.liveInputStats(inputId); },
            [cache = &cache, inputId](engine::LiveInputStats stats) { cache->insert(inputId, std::move(stats)); });
    }
    return cache.value(inputId);
}
