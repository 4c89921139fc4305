#include "engine/show/SourceDirector.h"

#include "engine/bridge/AudioBridge.h"
#include "engine/show/Agenda.h"
#include "engine/show/OverlaySource.h"
#include "engine/video/VideoEngine.h"

#include <QMetaObject>
#include <QtDebug>

#include <algorithm>

namespace show {
namespace {

// A live input's audio rings: long enough to ride out a stalled stream.
constexpr int kLiveAudioRingMs = 1000;

QString joined(const QList<QString> &items)
{
    return QStringList(items).join(QLatin1Char(','));
}

} // namespace

SourceDirector::SourceDirector(engine::VideoEngine *videoEngine, engine::AudioBridge *audioBridge,
                               ctl::VideoOutput *videoOutput, ctl::AudioOutput *audioOutput,
                               OverlaySource *overlaySource, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_videoEngine(videoEngine)
    , m_audioBridge(audioBridge)
    , m_videoOutput(videoOutput)
    , m_audioOutput(audioOutput)
    , m_overlaySource(overlaySource)
    , m_hooks(std::move(hooks))
{
    if (m_videoOutput)
        m_videoOutput->setListener(this);
    wireOverlaySource();
    wireVideoEngine();
}

SourceDirector::~SourceDirector()
{
    if (m_overlaySource) {
        m_overlaySource->setListener({});
        std::lock_guard lock(m_overlayToken->mutex);
        m_overlayToken->director = nullptr;
    }
    if (m_hooks.cancelScheduled) {
        for (const quint64 id : std::as_const(m_yieldTimers))
            m_hooks.cancelScheduled(id);
    }
    m_yieldTimers.clear();
    m_audioHeld.clear();
    if (m_videoOutput)
        m_videoOutput->setListener(nullptr);
    for (const QString &key : m_sources.keys())
        retire(key);
    for (const QString &branchId : m_branches.keys())
        dropBranch(branchId);
}

void SourceDirector::wireOverlaySource()
{
    if (!m_overlaySource)
        return;
    m_overlayToken = std::make_shared<OverlayToken>();
    m_overlayToken->director = this;
    // The callbacks run on the overlay source's thread: they only queue the
    // work, and only while the director still exists.
    OverlaySource::Listener listener;
    listener.ready = [token = m_overlayToken](const QString &overlayId) {
        std::lock_guard lock(token->mutex);
        if (SourceDirector *director = token->director)
            QMetaObject::invokeMethod(
                director, [director, overlayId] { director->onOverlayReady(overlayId); }, Qt::QueuedConnection);
    };
    listener.failed = [token = m_overlayToken](const QString &overlayId, const QString &message) {
        std::lock_guard lock(token->mutex);
        if (SourceDirector *director = token->director)
            QMetaObject::invokeMethod(
                director, [director, overlayId, message] { director->fail(overlayId, message); },
                Qt::QueuedConnection);
    };
    m_overlaySource->setListener(std::move(listener));
}

void SourceDirector::wireVideoEngine()
{
    if (!m_videoEngine)
        return;
    using engine::VideoEngine;
    connect(m_videoEngine, &VideoEngine::sourceReady, this, [this](const QString &id) { onReady(id); });
    connect(m_videoEngine, &VideoEngine::sourceCueFailed, this, [this](const QString &id) { onCueFailed(id); });
    connect(m_videoEngine, &VideoEngine::sourceOpened, this, [this](const QString &id, bool ok, const QString &error) {
        if (!ok)
            fail(id, error);
    });
    connect(m_videoEngine, &VideoEngine::liveInputRemoved, this, [this](const QString &id) {
        for (Branch &branch : m_branches) {
            if (branch.liveInputId == id)
                branch.attached = false;
        }
    });
    connect(m_videoEngine, &VideoEngine::liveInputAdded, this, [this](const QString &id) { reattach(id); });
}

QString SourceDirector::contentOf(const SourceSpec &spec)
{
    if (spec.kind == SourceSpec::Blank)
        return {};
    if (spec.kind == SourceSpec::LiveInput && !spec.location.isEmpty())
        return spec.location;
    return spec.id;
}

QString SourceDirector::claimContentOf(const SourceSpec &spec)
{
    if (spec.kind == SourceSpec::LiveInput && !spec.audioBusIds.isEmpty())
        return liveAudioIdOf(contentOf(spec), spec.audioBusIds);
    return contentOf(spec);
}

QString SourceDirector::liveAudioIdOf(const QString &id, const QList<QString> &busIds)
{
    QList<QString> buses = busIds;
    std::sort(buses.begin(), buses.end());
    buses.erase(std::unique(buses.begin(), buses.end()), buses.end());
    return id + QStringLiteral("/audio:") + QStringList(buses).join(QLatin1Char('+'));
}

QString SourceDirector::engineContentOf(const QString &content) const
{
    const auto branch = m_branches.constFind(content);
    return branch == m_branches.cend() ? content : branch->liveInputId;
}

void SourceDirector::acquire(const QString &claimId, const SourceSpec &spec, const QList<ctl::OutputId> &outputs)
{
    if (spec.kind == SourceSpec::Blank)
        return;
    const QString key = contentOf(spec);
    const bool wantsBranch = spec.kind == SourceSpec::LiveInput && !spec.audioBusIds.isEmpty();

    const auto existing = m_sources.find(key);
    if (existing != m_sources.end()) {
        existing->claimIds.insert(claimId);
        const int kind = existing->spec.kind;
        if (kind == SourceSpec::Overlay)
            openOverlay(key, outputs);
        if (wantsBranch && kind == SourceSpec::LiveInput)
            joinBranch(claimId, spec);
        return;
    }

    Source source;
    source.spec = spec;
    source.claimIds.insert(claimId);
    m_sources.insert(key, source);
    switch (spec.kind) {
    case SourceSpec::Audio:
        acquireAudio(key, spec);
        break;
    case SourceSpec::Overlay:
        if (!m_overlaySource) {
            fail(key, QStringLiteral("no overlay source"));
            break;
        }
        m_overlayIds.insert(key);
        openOverlay(key, outputs);
        break;
    case SourceSpec::LiveInput:
        // The input itself runs in the video engine, apart from the director.
        m_sources[key].ready = true;
        if (wantsBranch)
            joinBranch(claimId, spec);
        break;
    default:
        acquireMedia(key, spec);
        break;
    }
}

void SourceDirector::acquireAudio(const QString &key, const SourceSpec &spec)
{
    const QString couldNotLoad = QStringLiteral("could not load audio ") + spec.location;
    if (!m_audioBridge) {
        fail(key, couldNotLoad);
        return;
    }
    if (m_audioBridge->loadSource(spec.id, spec.location, spec.audioBusIds, spec.gainDb, spec.playback)) {
        if (spec.knownDurationNs > 0)
            m_audioBridge->setKnownDuration(spec.id, spec.knownDurationNs);
        if (!spec.cues.isEmpty())
            m_audioBridge->setCues(spec.id, spec.cues);
        if (spec.tempoPercent != 100)
            m_audioBridge->setTempoPercent(spec.id, spec.tempoPercent);
        const auto source = m_sources.find(key);
        if (source != m_sources.end()) {
            source->ready = true;
            source->audioLoaded = true;
        }
        return;
    }
    const bool someBusKnown = std::any_of(spec.audioBusIds.cbegin(), spec.audioBusIds.cend(),
                                          [this](const QString &bus) { return m_audioBridge->knowsBus(bus); });
    if (someBusKnown) {
        fail(key, couldNotLoad);
        return;
    }
    fail(key, QStringLiteral("no bus of [%1] exists; the bridge has [%2]; audio %3 not loaded")
                  .arg(joined(spec.audioBusIds), joined(m_audioBridge->busIds()), spec.location));
}

void SourceDirector::acquireMedia(const QString &key, const SourceSpec &spec)
{
    const bool withAudio = !spec.audioBusIds.isEmpty();
    if (withAudio && m_audioBridge) {
        // The video engine writes the video's sound into these rings.
        const bool registered = m_audioBridge->registerExternalSource(spec.id, spec.audioBusIds, 0.0, 0);
        m_sources[key].externalAudio = registered;
    }
    QList<QString> knownCanvases;
    if (m_videoEngine)
        knownCanvases = m_videoEngine->prepareSource(spec.id, spec.location, spec.canvasIds,
                                                     static_cast<videoengine::SourceFit>(spec.fit), spec.cues,
                                                     spec.audioBusIds, withAudio ? spec.id : QString(),
                                                     spec.playback, spec.rate);
    // The engine may already have reported a failed open.
    if (knownCanvases.isEmpty() && m_sources.contains(key))
        fail(key, QStringLiteral("no registered canvas for ") + joined(spec.canvasIds));
}

void SourceDirector::openOverlay(const QString &key, const QList<ctl::OutputId> &outputs)
{
    const auto source = m_sources.find(key);
    if (source == m_sources.end())
        return;
    const qsizetype before = source->overlayOutputs.size();
    for (const ctl::OutputId &output : outputs) {
        if (output.kind != ctl::OutputId::Bus && !source->overlayOutputs.contains(output))
            source->overlayOutputs.append(output);
    }
    if (!m_overlaySource || (before != 0 && source->overlayOutputs.size() == before))
        return;
    source->ready = false;
    source->pendingOpens += 1;
    const QString overlayId = source->spec.location;
    const QList<ctl::OutputId> openOn = source->overlayOutputs;
    m_overlaySource->open(key, overlayId, openOn);
}

void SourceDirector::onOverlayReady(const QString &key)
{
    const auto source = m_sources.find(key);
    if (source == m_sources.end() || source->spec.kind != SourceSpec::Overlay)
        return;
    source->pendingOpens = std::max(source->pendingOpens, 1) - 1;
    if (source->pendingOpens != 0 || source->ready)
        return;
    source->ready = true;
    if (m_hooks.reportReady)
        m_hooks.reportReady(key);
}

void SourceDirector::onReady(const QString &key)
{
    const auto source = m_sources.find(key);
    if (source == m_sources.end() || source->ready)
        return;
    source->ready = true;
    if (m_hooks.reportReady)
        m_hooks.reportReady(key);
}

bool SourceDirector::cue(const QString &key, qint64 positionNs)
{
    const auto source = m_sources.constFind(key);
    if (source == m_sources.cend() || source->spec.kind != SourceSpec::Media || source->cueFailed || !m_videoEngine)
        return false;
    if (!m_videoEngine->cueSource(key, positionNs))
        return false;
    // The engine may have answered already; the source must still exist.
    const auto cued = m_sources.find(key);
    if (cued != m_sources.end()) {
        cued->ready = false;
        cued->cuedPositionNs = positionNs;
    }
    return true;
}

std::optional<qint64> SourceDirector::cuedPosition(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return source == m_sources.cend() ? std::nullopt : source->cuedPositionNs;
}

void SourceDirector::onCueFailed(const QString &key)
{
    const auto source = m_sources.find(key);
    if (source == m_sources.end() || !source->cuedPositionNs)
        return;
    // Ready, so the show does not wait for a cue that will never come.
    source->cuedPositionNs.reset();
    source->cueFailed = true;
    source->ready = true;
    if (m_hooks.reportReady)
        m_hooks.reportReady(key);
}

void SourceDirector::clearCue(const QString &key)
{
    const auto source = m_sources.find(key);
    if (source == m_sources.end())
        return;
    source->cuedPositionNs.reset();
    source->cueFailed = false;
}

void SourceDirector::setEnterPosition(const QString &key, std::optional<qint64> positionNs)
{
    const auto source = m_sources.find(key);
    if (source != m_sources.end() && source->spec.kind != SourceSpec::Overlay)
        source->enterPositionNs = positionNs;
}

QString SourceDirector::sourceIdOf(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return source == m_sources.cend() ? QString() : source->spec.id;
}

void SourceDirector::noteEndKnown(const QString &key)
{
    const auto source = m_sources.find(key);
    if (source != m_sources.end())
        source->endIsKnown = true;
}

bool SourceDirector::endKnown(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return source != m_sources.cend() && source->endIsKnown;
}

bool SourceDirector::hasStarted(const QString &key) const
{
    const auto source = m_sources.constFind(key);
    return source != m_sources.cend() && source->wasShown;
}

bool SourceDirector::isOverlay(const QString &key) const
{
    return m_overlayIds.contains(key);
}

bool SourceDirector::owns(const QString &content) const
{
    if (content.isEmpty())
        return false;
    if (m_sources.contains(content) || m_branches.contains(content))
        return true;
    return std::any_of(m_branches.cbegin(), m_branches.cend(),
                       [&content](const Branch &branch) { return branch.liveInputId == content; });
}

bool SourceDirector::ready(const SourceSpec &spec) const
{
    if (spec.kind == SourceSpec::Blank)
        return true;
    const auto source = m_sources.constFind(contentOf(spec));
    return source != m_sources.cend() && source->ready;
}

void SourceDirector::joinBranch(const QString &claimId, const SourceSpec &spec)
{
    const QString liveId = spec.location.isEmpty() ? spec.id : spec.location;
    const QString branchId = liveAudioIdOf(liveId, spec.audioBusIds);
    const auto existing = m_branches.find(branchId);
    if (existing != m_branches.end()) {
        if (existing->trimDb != spec.gainDb)
            qWarning("show: %s shares %s at its first claim's trim", qUtf8Printable(claimId),
                     qUtf8Printable(branchId));
        existing->claimSources.insert(claimId, spec.id);
        return;
    }

    const QHash<QString, QString> claimSources{{claimId, spec.id}};
    if (!m_audioBridge ||
        !m_audioBridge->registerExternalSource(branchId, spec.audioBusIds, spec.gainDb, kLiveAudioRingMs)) {
        failAudio(claimSources, QStringLiteral("could not register the audio of ") + liveId);
        return;
    }
    if (!m_videoEngine || !m_videoEngine->attachLiveAudio(liveId, branchId)) {
        m_audioBridge->unregisterExternalSource(branchId);
        failAudio(claimSources, QStringLiteral("could not attach the audio of ") + liveId);
        return;
    }
    m_branches.insert(branchId, Branch{liveId, spec.gainDb, claimSources, true});
}

void SourceDirector::failAudio(const QHash<QString, QString> &claimSources, const QString &message)
{
    qWarning("show: %s", qUtf8Printable(message));
    if (m_hooks.reportAudioFailed)
        m_hooks.reportAudioFailed(claimSources, message);
}

void SourceDirector::reattach(const QString &liveInputId)
{
    for (const QString &branchId : m_branches.keys()) {
        const auto branch = m_branches.find(branchId);
        if (branch == m_branches.end() || branch->liveInputId != liveInputId || branch->attached)
            continue;
        const bool attached = m_videoEngine && m_videoEngine->attachLiveAudio(liveInputId, branchId);
        const auto after = m_branches.find(branchId);
        if (after == m_branches.end())
            continue;
        after->attached = attached;
        if (!attached)
            failAudio(after->claimSources, QStringLiteral("could not attach the audio of ") + liveInputId);
    }
}

void SourceDirector::release(const QString &claimId, const QString &keep)
{
    QList<QString> keys;
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        if (it.key() != keep && it->claimIds.remove(claimId))
            keys.append(it.key());
    }
    QList<QString> branchIds;
    for (auto it = m_branches.begin(); it != m_branches.end(); ++it) {
        if (it->liveInputId != keep && it->claimSources.remove(claimId) > 0)
            branchIds.append(it.key());
    }
    for (const QString &key : std::as_const(keys))
        retireIfUnused(key);
    for (const QString &branchId : std::as_const(branchIds))
        retireIfUnused(branchId);
}

void SourceDirector::retireIfUnused(const QString &key)
{
    const auto branch = m_branches.constFind(key);
    if (branch != m_branches.cend()) {
        if (branch->claimSources.isEmpty() && !m_audioHeld.contains(key))
            dropBranch(key);
        return;
    }
    const auto unused = [this, &key] {
        const auto source = m_sources.constFind(key);
        return source != m_sources.cend() && source->claimIds.isEmpty() && !inUse(key);
    };
    if (!unused())
        return;
    // A picture whose claim left as it played out may be taken down before
    // the engine's poll saw its end: the end is told while the source is
    // still known here, so that it is reported as played out, not cut off.
    // Its listeners may call back in.
    if (m_videoEngine && m_sources.constFind(key)->spec.kind == SourceSpec::Media) {
        m_videoEngine->reportEndIfPlayedOut(key);
        if (!unused())
            return;
    }
    retire(key);
}

bool SourceDirector::inUse(const QString &key) const
{
    if (m_audioHeld.contains(key))
        return true;
    for (const QString &target : m_pendingTargets) {
        if (target == key)
            return true;
    }
    return std::any_of(m_shown.cbegin(), m_shown.cend(), [&key](const QSet<QString> &set) { return set.contains(key); });
}

bool SourceDirector::pictureInUse(const QString &key, const QList<ctl::OutputId> *outputs) const
{
    const auto counts = [&](const QString &outputKey) {
        if (!outputs)
            return true;
        const ctl::OutputId output = m_outputKeys.value(outputKey);
        return std::any_of(outputs->cbegin(), outputs->cend(),
                           [&output](const ctl::OutputId &listed) { return outputsOverlap(output, listed); });
    };
    for (auto it = m_pendingTargets.cbegin(); it != m_pendingTargets.cend(); ++it) {
        if (it.value() == key && counts(it.key()))
            return true;
    }
    for (const auto *table : {&m_shown, &m_outgoing}) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            if (it->contains(key) && counts(it.key()))
                return true;
        }
    }
    return false;
}

void SourceDirector::retire(const QString &key)
{
    const auto found = m_sources.find(key);
    if (found == m_sources.end())
        return;
    const int kind = found->spec.kind;
    const bool audioLoaded = found->audioLoaded;
    const bool externalAudio = found->externalAudio;
    m_sources.erase(found);
    m_pausedVideoAudio.remove(key);
    m_startTransitions.remove(key);
    m_pendingYields.remove(key);
    for (auto it = m_selection.begin(); it != m_selection.end();) {
        if (it.value() == key)
            it = m_selection.erase(it);
        else
            ++it;
    }

    switch (kind) {
    case SourceSpec::Audio:
        if (m_audioBridge && audioLoaded) {
            // The facade may signal for the id while it unloads; those
            // signals still belong to this source.
            m_unloadingAudioId = key;
            m_audioBridge->unloadSource(key);
            m_unloadingAudioId.clear();
        }
        break;
    case SourceSpec::LiveInput:
        break; // its branches live on their own
    case SourceSpec::Overlay:
        if (m_overlaySource)
            m_overlaySource->close(key);
        if (!pictureInUse(key))
            m_overlayIds.remove(key);
        break;
    default:
        if (m_videoEngine) {
            m_videoEngine->releaseHeldSource(key);
            m_videoEngine->teardownSource(key);
        }
        if (externalAudio && m_audioBridge)
            m_audioBridge->unregisterExternalSource(key);
        break;
    }
}

void SourceDirector::dropBranch(const QString &branchId)
{
    const auto branch = m_branches.find(branchId);
    if (branch == m_branches.end())
        return;
    const QString liveInputId = branch->liveInputId;
    m_branches.erase(branch);
    if (m_videoEngine)
        m_videoEngine->detachLiveAudio(liveInputId, branchId);
    if (m_audioBridge)
        m_audioBridge->unregisterExternalSource(branchId);
}

void SourceDirector::fail(const QString &key, const QString &message)
{
    if (!m_sources.contains(key))
        return;
    retire(key);
    if (m_hooks.reportFailed)
        m_hooks.reportFailed(key, message);
}

QString SourceDirector::heldSourceOf(const ctl::OutputId &output, const QString &content) const
{
    if (content.isEmpty() || m_overlayIds.contains(content))
        return engine::VideoEngine::idleContentSourceId(QString::fromStdString(output.canvasId()));
    return content;
}

} // namespace show
