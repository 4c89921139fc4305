#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "engine/show/Show.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/audio/runtime/AudioSourceStatus.h"
#include "modules/core/threading/Owner.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/library/work/LibraryWorkService.h"

#include <algorithm>

namespace {

QString slotKey(int id)
{
    return QStringLiteral("slot_%1").arg(id);
}

} // namespace

HotButtonManager::HotButtonManager(HotButtonConfigManager *config, AudioManager *audioManager, show::Show *show,
                                   PageManager *pageManager, PlaybackEventBus *bus, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_audioManager(audioManager)
    , m_pageManager(pageManager)
    , m_playbackBus(bus)
    , m_show(show)
{
    makeCore();
    wireConfig();
    connectSpanRelay();
    if (m_pageManager) {
        connect(m_pageManager, &PageManager::pagesLoaded, this, &HotButtonManager::providePageState);
        connect(m_pageManager, &PageManager::pagesLoaded, this, &HotButtonManager::watchPages);
        watchPages();
    }
    loadData();
}

HotButtonManager::~HotButtonManager()
{
    // The core goes first, on its own thread; the buttons, their data and
    // statuses go with the manager as its children.
    owner::destroyCore(m_core);
    // The buttons go while the tables their last reports touch still exist.
    const QMap<int, HotButton *> buttons = std::exchange(m_buttons, {});
    qDeleteAll(buttons);
}

void HotButtonManager::setCanvasNameResolver(std::function<QString(const QString &)> resolver)
{
    m_canvasNameResolver = std::move(resolver);
}

void HotButtonManager::setTargetResolvers(std::function<bool(const QString &, const QString &)> exists,
                                          std::function<QString(const QString &, const QString &)> name)
{
    m_targetExistsResolver = std::move(exists);
    m_targetNameResolver = std::move(name);
}

void HotButtonManager::setOverlayEffectResolver(std::function<OverlayEffect(const QVariantList &)> resolver)
{
    m_overlayEffectResolver = std::move(resolver);
}

void HotButtonManager::setCanvasFilter(std::function<bool(const QString &)> filter)
{
    m_canvasFilter = std::move(filter);
}

void HotButtonManager::setPostTrace(std::function<void(const QString &)> trace)
{
    m_postTrace = std::move(trace);
}

MediaLibraryManager *HotButtonManager::library() const
{
    return m_config ? m_config->mediaLibrary() : nullptr;
}

engine::AudioBridge *HotButtonManager::bridge() const
{
    return m_audioManager ? m_audioManager->bridge() : nullptr;
}

int HotButtonManager::slotsPerPage() const
{
    return m_config->horizontalSlots() * m_config->verticalSlots();
}

int HotButtonManager::pageCount() const
{
    return m_config->layer();
}

void HotButtonManager::makeCore()
{
    auto *core = new HotButtonShowCore(m_show.data(), m_playbackBus);
    m_core = core;
    core->setFadeMs(static_cast<int>(m_config->fade()));
    core->setAudioBridge(bridge());
    connect(m_config, &HotButtonConfigManager::fadeChanged, this, [this] {
        postToCore(QStringLiteral("setFadeMs"),
                   [fade = static_cast<int>(m_config->fade())](HotButtonShowCore &c) { c.setFadeMs(fade); });
    });
    connect(core, &HotButtonShowCore::stateChanged, this, &HotButtonManager::onCoreState);
    connect(core, &HotButtonShowCore::videoGivenUp, this, &HotButtonManager::onCoreVideoGivenUp);
    connect(
        core, &HotButtonShowCore::runEndedNaturally, this,
        [this](int id) { fireTriggers(id, HotButtonTrigger::OnMediaEnd); }, Qt::QueuedConnection);
    connect(core, &HotButtonShowCore::videoStartRequested, this, &HotButtonManager::videoStartRequested);
    connect(core, &HotButtonShowCore::sectionAddressingDeclared, this, &HotButtonManager::sectionAddressingDeclared);
}

void HotButtonManager::wireConfig()
{
    connect(m_config, &HotButtonConfigManager::layerChanged, this, &HotButtonManager::onLayerChanged);
    connect(m_config, &HotButtonConfigManager::horizontalSlotsChanged, this, &HotButtonManager::reloadData);
    connect(m_config, &HotButtonConfigManager::verticalSlotsChanged, this, &HotButtonManager::reloadData);
    // Rebuilt first, then the colours and faces, then the page state.
    for (auto changed : {&HotButtonConfigManager::layerChanged, &HotButtonConfigManager::horizontalSlotsChanged,
                         &HotButtonConfigManager::verticalSlotsChanged}) {
        connect(m_config, changed, this, &HotButtonManager::provideAllHotButtonColors);
        connect(m_config, changed, this, &HotButtonManager::providePageState);
    }
}

void HotButtonManager::loadData()
{
    qCDebug(svlSlotsManager) << "Loading hot button data";
    if (m_loaded)
        return;
    rebuildFrom(1);
}

void HotButtonManager::reloadData()
{
    m_loaded = false;
    loadData();
}

void HotButtonManager::onLayerChanged()
{
    if (!m_loaded)
        return;
    if (slotsPerPage() != m_builtSlotsPerPage) {
        m_loaded = false;
        loadData();
        return;
    }
    int from = m_pendingRebuildFrom;
    if (from <= 0) {
        const int highest = m_buttons.isEmpty() ? 0 : m_buttons.lastKey();
        from = std::min(slotsPerPage() * pageCount(), highest) + 1;
    }
    m_pendingRebuildFrom = 0;
    postToCore(QStringLiteral("endRunsFrom %1").arg(from), [from](HotButtonShowCore &c) { c.endRunsFrom(from); });
    rebuildFrom(from);
}

void HotButtonManager::rebuildFrom(int from)
{
    const int total = pageCount() * slotsPerPage();
    int last = 0;
    for (auto it = m_buttons.lowerBound(from); it != m_buttons.end();) {
        HotButton *button = it.value();
        button->beginRun();
        if (HotButtonData *data = button->data())
            data->deleteLater();
        if (AudioSourceStatus *status = button->audio())
            status->deleteLater();
        button->deleteLater();
        m_lastRemaining.remove(it.key());
        m_slotVideoFeeds.remove(it.key());
        m_videoStartedSlots.remove(it.key());
        last = it.key();
        it = m_buttons.erase(it);
    }
    if (last > 0)
        postToCore(QStringLiteral("resetRunStates %1").arg(from),
                   [from](HotButtonShowCore &c) { c.resetRunStates(from); });

    QMap<int, HotButtonData *> loaded =
        HotButtonData::loadSlots(m_config, m_audioManager ? m_audioManager->config() : nullptr, this);
    for (int id = from; id <= total; ++id) {
        HotButtonData *data = loaded.take(id);
        if (!data)
            data = new HotButtonData(m_config, id, this);
        m_buttons.insert(id, buildButton(id, data));
    }
    for (int id = total + 1; id <= last; ++id)
        postToCore(QStringLiteral("hint %1 none").arg(id), [id](HotButtonShowCore &c) { c.hint(id, std::nullopt); });
    // What is left lies outside the rebuilt range.
    for (HotButtonData *data : std::as_const(loaded))
        data->deleteLater();

    m_loaded = true;
    m_builtSlotsPerPage = slotsPerPage();
    refreshPlayingCount();
    emit hotButtonsReloaded();
    emit assignmentsChanged();
}

HotButton *HotButtonManager::buildButton(int id, HotButtonData *data)
{
    auto *status = new AudioSourceStatus(slotKey(id), bridge(), this);
    if (m_audioManager)
        m_audioManager->registerHandle(status, data);
    auto *button = new HotButton(data, status, m_config->fade(), this);

    connect(button, &HotButton::requested, this,
            [this, button](HotButton::Request request, int fadeMs) { onButtonRequest(button, request, fadeMs); });
    setupHotButtonConnections(button);
    connect(button->clock(), &engine::PlaybackClock::changed, this, [this, button] { onClockChanged(button); });
    wirePlannedLength(button);
    wireMediaMissing(button);
    connect(data, &HotButtonData::colorChanged, this,
            [this, id, data] { emit hotButtonColorChanged(id, data->color()); });
    for (auto changed : {&HotButtonData::colorChanged, &HotButtonData::fontColorChanged, &HotButtonData::descChanged,
                         &HotButtonData::triggersChanged})
        connect(data, changed, this, [this, id] { emitFace(id); });
    for (auto changed : {&HotButtonData::descChanged, &HotButtonData::sourcesChanged, &HotButtonData::triggersChanged})
        connect(data, changed, this, &HotButtonManager::assignmentsChanged);
    connect(m_config, &HotButtonConfigManager::fadeChanged, button,
            [this, button] { button->setFade(m_config->fade()); });
    connect(button, &HotButton::busyChanged, this, &HotButtonManager::refreshPlayingCount);
    return button;
}

void HotButtonManager::setupHotButtonConnections(HotButton *button)
{
    if (!bridge())
        return;
    AudioSourceStatus *status = button->audio();
    const int id = button->data()->hotButtonId();
    connect(status, &AudioSourceStatus::started, this, [this, id] {
        emit hotButtonStarted();
        emit hotButtonAudioStarted(id);
    });
    connect(status, &AudioSourceStatus::stopped, this, [this, id] { emit hotButtonAudioStopped(id); });
    connect(button, &HotButton::continueFromLoopRequested, this, [this, id] {
        postToCore(QStringLiteral("continueFromLoop %1").arg(id),
                   [id](HotButtonShowCore &c) { c.continueFromLoop(id); });
    });
    connect(status, &AudioSourceStatus::stateChanged, this, [this, id] {
        emit hotButtonStateChanged(id);
        emit activeHotButtonsChanged();
    });
    connect(button, &HotButton::busConnectionsRequested, this, &HotButtonManager::onBusConnectionsRequested);
    connect(button, &HotButton::audioSourceChanged, this, [this, button] { hintAudio(button); });
    connect(button->data(), &HotButtonData::levelOffsetDbChanged, this, [this, button] { hintAudio(button); });
    connect(status, &AudioSourceStatus::stateChanged, this, [this, id, status] {
        const bool loaded = status->state() != ctl::SourceState::Empty;
        postToCore(QStringLiteral("setAudioLoaded %1").arg(id),
                   [id, loaded](HotButtonShowCore &c) { c.setAudioLoaded(id, loaded); });
    });
    hintAudio(button);
}

void HotButtonManager::onBusConnectionsRequested(HotButton *hotButton, QStringList newBusIds)
{
    hintAudio(hotButton);
    const int id = hotButton->data()->hotButtonId();
    postToCore(QStringLiteral("routeAudio %1").arg(id),
               [id, newBusIds](HotButtonShowCore &c) { c.routeAudio(id, newBusIds); });
}

void HotButtonManager::emitFace(int id)
{
    const HotButton *button = m_buttons.value(id);
    if (!button || !button->data())
        return;
    const HotButtonData *data = button->data();
    emit hotButtonFaceChanged(id, data->color(), data->fontColor(), data->desc(), data->hasTriggers());
}

void HotButtonManager::provideHotButtonColor(int hotButtonId)
{
    const HotButton *button = m_buttons.value(hotButtonId);
    if (!button || !button->data())
        return;
    emit hotButtonColorChanged(hotButtonId, button->data()->color());
    emitFace(hotButtonId);
}

void HotButtonManager::provideAllHotButtonColors()
{
    for (const int id : m_buttons.keys())
        provideHotButtonColor(id);
}

void HotButtonManager::refreshPlayingCount()
{
    const int count = static_cast<int>(
        std::count_if(m_buttons.cbegin(), m_buttons.cend(), [](const HotButton *button) { return button->isBusy(); }));
    if (count == m_playingCount)
        return;
    m_playingCount = count;
    emit playingCountChanged();
}

void HotButtonManager::fadeOutAllHotButtons()
{
    postToCore(QStringLiteral("fadeOutAll"), [](HotButtonShowCore &c) { c.fadeOutAll(); });
}

void HotButtonManager::pauseAllHotButtons()
{
    postToCore(QStringLiteral("pauseAll"), [](HotButtonShowCore &c) { c.pauseAll(); });
}

void HotButtonManager::stopAllHotButtons()
{
    postToCore(QStringLiteral("stopAll"), [](HotButtonShowCore &c) { c.stopAll(); });
}

void HotButtonManager::resetAllCounters()
{
    for (HotButton *button : std::as_const(m_buttons))
        button->resetCounter();
}

void HotButtonManager::observeWorkService(LibraryWorkService *service)
{
    if (!service)
        return;
    connect(service, &LibraryWorkService::entryChanged, this, &HotButtonManager::onMediaAnalysisCompleted,
            Qt::UniqueConnection);
}

void HotButtonManager::onMediaAnalysisCompleted(QString mediaId)
{
    for (HotButton *button : std::as_const(m_buttons)) {
        const HotButtonData *data = button->data();
        if (!data)
            continue;
        const QList<HotButtonSource> sources = data->sources();
        const bool uses = std::any_of(sources.cbegin(), sources.cend(), [&mediaId](const HotButtonSource &source) {
            return source.mediaEntryId == mediaId;
        });
        if (!uses)
            continue;
        updatePlannedLength(button);
        hintAudio(button);
    }
}
