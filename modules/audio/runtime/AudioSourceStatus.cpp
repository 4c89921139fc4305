#include "modules/audio/runtime/AudioSourceStatus.h"

#include "engine/bridge/EngineFault.h"
#include "modules/audio/runtime/AudioSourceStatusRouter.h"

AudioSourceStatus::AudioSourceStatus(const QString &sourceId, engine::AudioBridge *bridge, QObject *parent)
    : QObject(parent)
    , m_identifier(sourceId)
    , m_followedId(sourceId)
    , m_published(std::make_shared<Published>())
    , m_router(AudioSourceStatusRouter::forBridge(bridge))
{
    m_published->sourceId = sourceId;
    if (m_router) {
        m_router->add(sourceId, this);
        m_router->refresh(m_published);
    }
}

AudioSourceStatus::~AudioSourceStatus()
{
    // First of all: the bridge's thread may be routing to this status now,
    // and must be done with it before anything here goes.
    if (m_router)
        m_router->remove(m_followedId, this);
}

double AudioSourceStatus::length() const
{
    const std::lock_guard lock(m_published->mutex);
    return double(m_published->lengthNs) / 1e9;
}

double AudioSourceStatus::remaining() const
{
    return length() - m_position;
}

int AudioSourceStatus::currentSectionIndex() const
{
    const std::lock_guard lock(m_published->mutex);
    return m_published->sectionIndex;
}

void AudioSourceStatus::followEngineSource(const QString &sourceId)
{
    if (sourceId == m_followedId)
        return;
    const QString previous = m_followedId;
    m_followedId = sourceId;
    {
        const std::lock_guard lock(m_published->mutex);
        m_published->sourceId = sourceId;
        m_published->lengthNs = 0;
        m_published->sectionIndex = -1;
    }
    if (m_router) {
        m_router->rekey(previous, sourceId, this);
        m_router->refresh(m_published);
    }
    m_state = ctl::SourceState::Empty;
    m_position = 0.0;
    m_lastPositionMs = 0;
    m_isPlaying = false;
    m_isPaused = false;
    m_hasError = false;
    m_errorMessage.clear();
    m_loopIteration = 0;
    // Every value was reset before the first signal, so a binding woken by
    // any of them reads the new source's values.
    emit stateChanged();
    emit positionChanged();
    emit lengthChanged();
    emit errorStateChanged();
    emit loopIterationChanged();
    emit currentSectionChanged();
}

void AudioSourceStatus::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void AudioSourceStatus::setArtist(const QString &artist)
{
    if (artist == m_artist)
        return;
    m_artist = artist;
    emit artistChanged();
}

void AudioSourceStatus::refreshPublished()
{
    if (m_router)
        m_router->refresh(m_published);
}

void AudioSourceStatus::onBridgeStateChanged(const QString &sourceId, ctl::SourceState oldState,
                                             ctl::SourceState newState)
{
    if (sourceId != m_followedId)
        return;
    const bool wasPlaying = m_isPlaying;
    m_state = newState;
    if (newState == ctl::SourceState::Error) {
        m_isPlaying = false;
        m_isPaused = false;
        m_hasError = true;
    } else {
        m_isPlaying = newState == ctl::SourceState::Playing;
        m_isPaused = newState == ctl::SourceState::Paused;
        m_hasError = false;
        m_errorMessage.clear();
    }
    emit stateChanged();
    emit lengthChanged();
    if (newState == ctl::SourceState::Error) {
        emit errorStateChanged();
    } else {
        if (oldState == ctl::SourceState::Error)
            emit errorStateChanged();
        if (newState == ctl::SourceState::Playing && !wasPlaying)
            emit started();
    }
    if (newState != ctl::SourceState::Playing && wasPlaying)
        emit stopped();
}

void AudioSourceStatus::onBridgePositionUpdated(const QString &sourceId, qint64 positionMs)
{
    if (sourceId != m_followedId || positionMs == m_lastPositionMs)
        return;
    m_lastPositionMs = positionMs;
    m_position = double(positionMs) / 1000.0;
    emit positionChanged();
}

void AudioSourceStatus::onBridgeLoopStateUpdated(const QString &sourceId, int iteration, bool)
{
    if (sourceId != m_followedId || iteration == m_loopIteration)
        return;
    m_loopIteration = iteration;
    emit loopIterationChanged();
}

void AudioSourceStatus::onBridgeFault(const engine::EngineFault &fault)
{
    if (fault.kind != engine::EngineFault::Decode || fault.component != m_followedId)
        return;
    if (fault.message == m_errorMessage)
        return;
    m_errorMessage = fault.message;
    emit errorStateChanged();
}
