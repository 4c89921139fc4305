#pragma once

#include "engine/bridge/PassSpan.h"
#include "modules/core/playback/PlaybackClock.h"
#include "modules/core/playback/SourceTiming.h"
#include "modules/core/threading/Owner.h"
#include "modules/hotbuttons/models/HotButtonTrigger.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonClaimBuilder.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "modules/hotbuttons/runtime/HotButtonSource.h"
#include "modules/hotbuttons/runtime/OverlayEffect.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class AudioManager;
class HotButtonConfigManager;
class HotButtonData;
class LibraryWorkService;
class MediaLibraryManager;
class PageManager;
class PlaybackEventBus;

namespace engine {
class SourceTimingStatus;
class VideoTimingFeed;
}
namespace show {
class Show;
}

// The user-interface side of the hot-button grid: one live HotButton per
// slot of every page over the slot's stored data, the current page, the
// press (triggers, the plan, one post to the show core), the core's state
// mirror applied back, remaining-time clocks, missing-media flags and the
// list of buttons on air. The core it owns plays presses on the show
// thread; every request reaches it through owner::post. GUI thread.
class HotButtonManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(int playingCount READ playingCount NOTIFY playingCountChanged)

public:
    // One timed source of a run.
    struct RunTiming
    {
        QString sourceId; // engine source id
        engine::PlaybackClock::Role role = engine::PlaybackClock::Role::Designated;
        engine::SourceTiming::Kind kind = engine::SourceTiming::Kind::MediaClip;
        bool endsRun = false;
        bool videoFed = false; // fed by presentation reports, not the audio status
    };

    // A hot button that holds claims on air.
    struct ActiveHotButton
    {
        int hotButtonId = 0;
        QString label;
        QStringList outputKeys; // canvas, zone and layer keys; never buses
        qint64 remainingMs = -1; // -1 while paused or not counting down
    };

    // The parent is the composition root. The show, the audio manager, the
    // page manager and the bus may each be null.
    HotButtonManager(HotButtonConfigManager *config, AudioManager *audioManager, show::Show *show,
                     PageManager *pageManager, PlaybackEventBus *bus, QObject *parent = nullptr);
    ~HotButtonManager() override;

    // The core lives on the show thread once the composition root moved it.
    HotButtonShowCore *core() const { return m_core.data(); }
    QPointer<HotButtonShowCore> &coreHandle() { return m_core; }

    // Installed by the composition root once the feature they answer for
    // exists; an unset one is harmless.
    void setCanvasNameResolver(std::function<QString(const QString &canvasId)> resolver);
    void setTargetResolvers(std::function<bool(const QString &kind, const QString &id)> exists,
                            std::function<QString(const QString &kind, const QString &id)> name);
    void setOverlayEffectResolver(std::function<OverlayEffect(const QVariantList &directives)> resolver);
    void setCanvasFilter(std::function<bool(const QString &canvasId)> filter);
    // Called with every request posted to the core, in posting order, as
    // its name and slot ("setPlan 3", "endRunsFrom 25", "stopFaded 3 none").
    void setPostTrace(std::function<void(const QString &request)> trace);

    QMap<int, HotButton *> hotButtonList() const { return m_buttons; }
    Q_INVOKABLE HotButton *hotButtonList(int id) const { return m_buttons.value(id); }

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    int playingCount() const { return m_playingCount; }
    int slotAtPagePosition(int row, int column) const;
    // The page is 1-based. False, changing nothing, for the last page, an
    // unknown page or while the stores are closed.
    bool removePage(int page);
    int assignedCount(int from, int to) const;
    QString pageDisplayName(int page) const;
    void observeWorkService(LibraryWorkService *service);

    // Presses and triggers.
    void requestTrigger(int id, bool switchPage);
    void onButtonRequest(HotButton *button, HotButton::Request request, int fadeMs);
    void pressTriggersOnly(HotButton *button);
    void fireTriggers(int id, HotButtonTrigger::FireAt fireAt);
    QString triggerProblem(const HotButtonTrigger &trigger) const;
    QString triggerTargetName(const HotButtonTrigger &trigger) const;
    HotButtonShowCore::Plan planFor(const HotButton *button) const;
    std::optional<HotButtonClaimBuilder::Media> mediaFor(const HotButtonData *data,
                                                         const HotButtonSource &source) const;
    QString mediaTypeFor(const QString &mediaEntryId) const;
    // The repeat count and still time a source plays with.
    static std::pair<int, qint64> playbackFor(const HotButtonSource &source, const QString &mediaType);
    static bool sourceCanEnd(const HotButtonSource &source, const QString &mediaType);
    static double plannedLengthSecFor(const QList<HotButtonSource> &sources, const HotButtonSource *designated,
                                      MediaLibraryManager *library);
    void hintAudio(HotButton *button);
    void onCoreState(int id, const QVariantMap &mirror);
    void onCoreVideoGivenUp(int id, const QString &engineId, bool takenOver);

    // Run timings and remaining time.
    static QList<RunTiming> runTimingsFor(const QString &prefix, const QList<HotButtonSource> &sources,
                                          const HotButtonSource *designated, const QHash<QString, QString> &mediaTypes,
                                          const QStringList &claimIds);
    void bindRunTimings(HotButton *button, const QStringList &claimIds);
    void setVideoFeedsPaused(int id, bool paused);
    void onVideoPresentedPosition(const QString &sourceId, qint64 mediaPtsNs);
    void updatePlannedLength(HotButton *button);
    QList<engine::CueMarker> cueMarkersFor(const QString &cueSetId) const;

    // Media availability, streams and addressing.
    bool streamUsable(const QString &streamId) const;
    void releaseStream(const QString &streamId);
    static QStringList canvasIdsForTargets(const QStringList &targets);
    static QStringList sectionAddressedCanvases(const QStringList &targets);
    void refreshMediaMissing(HotButton *button);
    void refreshAllMediaMissing();

    // On air.
    QList<ActiveHotButton> activeHotButtons() const;
    static bool outputsOverlap(const QString &a, const QString &b);
    static const ActiveHotButton *holderOf(const QList<ActiveHotButton> &rows, const QString &outputKey);

public slots:
    void loadData();
    void reloadData();
    void onLayerChanged();
    void triggerHotButton(int hotButtonId, bool switchPage);
    void triggerPagePosition(int row, int column);
    void fadeOutAllHotButtons();
    void pauseAllHotButtons();
    void stopAllHotButtons();
    void provideHotButtonColor(int hotButtonId);
    void provideAllHotButtonColors();
    void providePageState();
    Q_INVOKABLE void resetAllCounters();

signals:
    void currentPageChanged(int layer);
    void playingCountChanged();
    void hotButtonStarted();
    void videoStartRequested();
    void sectionAddressingDeclared(QString sourceId, QStringList canvasIds);
    void hotButtonsReloaded();
    void hotButtonColorChanged(int hotButtonId, QString hexColor);
    void hotButtonFaceChanged(int hotButtonId, QString color, QString fontColor, QString title, bool hasTriggers);
    void hotButtonRemainingChanged(int hotButtonId, int seconds);
    void hotButtonAudioStarted(int hotButtonId);
    void hotButtonAudioStopped(int hotButtonId);
    void hotButtonStateChanged(int hotButtonId);
    void activeHotButtonsChanged();
    void assignmentsChanged();
    void pageStateChanged(int currentPage, int columns, int rows, QList<int> availablePages);
    void actionRequested(QString actionId, QVariantMap params);

private slots:
    void onBusConnectionsRequested(HotButton *hotButton, QStringList newBusIds);
    void onMediaAnalysisCompleted(QString mediaId);

private:
    using VideoFeeds = QHash<QString, QPointer<engine::VideoTimingFeed>>;

    template <typename F>
    void postToCore(const QString &request, F f);
    void makeCore();
    void wireConfig();
    void rebuildFrom(int from);
    HotButton *buildButton(int id, HotButtonData *data);
    void setupHotButtonConnections(HotButton *button);
    void emitFace(int id);
    void refreshPlayingCount();
    void watchPages();
    int slotsPerPage() const;
    int pageCount() const;
    MediaLibraryManager *library() const;
    engine::AudioBridge *bridge() const;

    void connectSpanRelay();
    void watchVideoTiming(HotButton *button, engine::SourceTimingStatus *status, bool primary);
    void onClockChanged(HotButton *button);
    void wirePlannedLength(HotButton *button);

    void connectMediaLibrary();
    void wireMediaMissing(HotButton *button);
    void reindexMedia(HotButton *button);
    void dropFromMediaIndex(const QObject *button);

    HotButtonConfigManager *const m_config;
    AudioManager *const m_audioManager;
    PageManager *const m_pageManager;
    PlaybackEventBus *const m_playbackBus;
    QPointer<show::Show> m_show;
    QPointer<HotButtonShowCore> m_core;
    std::function<std::optional<engine::PassSpan>(const QString &)> m_passSpanLookup;
    std::function<bool(const QString &)> m_canvasFilter;
    std::function<OverlayEffect(const QVariantList &)> m_overlayEffectResolver;
    QHash<QString, engine::PassSpan> m_passSpans;
    QMap<int, HotButton *> m_buttons;
    QHash<int, int> m_lastRemaining;
    QHash<int, VideoFeeds> m_slotVideoFeeds;
    QSet<int> m_videoStartedSlots;
    std::function<QString(const QString &)> m_canvasNameResolver;
    std::function<bool(const QString &, const QString &)> m_targetExistsResolver;
    std::function<QString(const QString &, const QString &)> m_targetNameResolver;
    QMultiHash<QString, HotButton *> m_mediaIndex;
    QPointer<MediaLibraryManager> m_connectedLibrary;
    QTimer m_mediaRecheckTimer;
    QHash<int, QStringList> m_mirroredClaims;
    QMultiHash<QString, QPointer<engine::VideoTimingFeed>> m_videoFeeds;
    // Slots inside their own trigger firing: a trigger that presses its own
    // slot again would otherwise recurse without end.
    QSet<int> m_firing;
    std::function<void(const QString &)> m_postTrace;
    bool m_loaded = false;
    int m_builtSlotsPerPage = 0;
    int m_pendingRebuildFrom = 0;
    int m_currentPage = 0;
    int m_playingCount = 0;
};

template <typename F>
void HotButtonManager::postToCore(const QString &request, F f)
{
    if (!m_core)
        return;
    if (m_postTrace)
        m_postTrace(request);
    owner::post(m_core.data(), std::move(f));
}

// "On press", "When media ends" or "On stop"; any other value is on press.
QString fireAtLabel(HotButtonTrigger::FireAt fireAt);
