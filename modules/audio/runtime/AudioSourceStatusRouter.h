#pragma once

#include "modules/audio/runtime/AudioSourceStatus.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace engine {
class AudioBridge;
}

// Hands each event of one bridge to the statuses that follow its source id.
// Events arrive on the bridge's thread; a status on another thread gets a
// queued call, one on the bridge's thread a direct call once the router's
// lock is let go. Every status of a bridge shares the bridge's one router.
//
// A status leaves its router, under the router's mutex, before any of its
// members is destroyed, so the router never reaches a status that is
// going. Locks: the router's mutex before a status's published block.
class AudioSourceStatusRouter : public std::enable_shared_from_this<AudioSourceStatusRouter>
{
public:
    // The bridge's router, made and connected to the bridge on first use.
    static std::shared_ptr<AudioSourceStatusRouter> forBridge(engine::AudioBridge *bridge);

    explicit AudioSourceStatusRouter(engine::AudioBridge *bridge);

    void add(const QString &sourceId, AudioSourceStatus *status);
    void remove(const QString &sourceId, AudioSourceStatus *status);
    void rekey(const QString &oldId, const QString &newId, AudioSourceStatus *status);
    // Has the bridge's thread fill the block's length and section index.
    void refresh(const std::shared_ptr<AudioSourceStatus::Published> &block);

private:
    using Delivery = std::function<void(AudioSourceStatus &)>;

    void connectTo(engine::AudioBridge *bridge);
    void bridgeGone();
    // The published blocks are refreshed first unless the event is a fault.
    void route(const QString &sourceId, bool refreshBlocks, const Delivery &deliver);
    static void fill(AudioSourceStatus::Published &block, const engine::AudioBridge &bridge);

    std::mutex m_mutex;
    engine::AudioBridge *m_bridge;
    QHash<QString, QList<AudioSourceStatus *>> m_followers;
};
