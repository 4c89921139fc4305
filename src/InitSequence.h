#pragma once

#include "engine/audioengine/PlatformBackendFactory.h"
#include "engine/devices/AudioDevice.h"
#include "engine/devices/AudioProvider.h"
#include "engine/devices/Provider.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/composition/AppScope.h"
#include "modules/core/composition/AppServices.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/OutputKind.h"
#include "modules/outputs/models/OutputKindRegistry.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/config/CanvasSectionRoles.h"
#include "modules/video/config/SurfaceConfigManager.h"
#include "src/LiveStatsCache.h"
#include "src/startup/StartupStep.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QStateMachine>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace audioengine {
class AudioEndpoints;
}
namespace devices {
class EventThread;
template <typename T>
class Registry;
}
namespace engine {
class AudioBridge;
class CanvasMonitor;
struct EngineFault;
class VideoEngine;
}
namespace ctl {
struct OutputId;
}
namespace render {
class CanvasSwitchboard;
class OverlayPictures;
}
namespace clk {
class WallClock;
}
namespace show {
class OutputActivityProbe;
class Show;
}

class AudioManager;
class BaseContentController;
class CanvasContent;
class CanvasManager;
class ConfigManager;
class HotButtonManager;
class LegRuntimeManager;
class PageManager;
class CoreManager;
class IKeychain;
class LibraryWorkService;
class MediaLibraryManager;
class ModuleHost;
class PlaybackEventBus;
class ShowDomain;
class ShowUsageIndex;
struct StandInSingletons;

// The composition root: builds every module of the running console in eight
// start-up steps, wires the modules to each other, publishes them to the user
// interface and tears them down again in one fixed order. GUI thread only.
//
// How it grows:
// - Each step is one state of the state machine and has one handler: announce
//   the step (beginStep), run its body, emit its leaving signal (leaveStep).
//   The next state is entered only on that signal, after the handler has
//   returned. A body builds its step's objects and nothing else.
// - Members are declared in one fixed order, which also fixes the last phase
//   of teardown. A new member goes at its place in that order (the comments
//   between the members say what comes where); nothing is ever reordered.
// - Teardown is the numbered list in the destructor. A new member's teardown
//   lines go under their number; numbers without lines are for members that
//   do not exist yet.
// - Configuration managers are registered with the configuration manager in
//   one fixed order, which is the order every load, save and venue reload
//   follows: PhysicalOutputRegistry, AudioConfigManager,
//   HotButtonConfigManager, SequenceConfigManager, OverlayConfigManager,
//   PerimeterConfigManager, ControllerConfigManager, CanvasConfigManager,
//   SponsorConfigManager, then StreamConfigManager as the tenth, made by the
//   Config step itself. SurfaceConfigManager is never registered: it edits
//   the LED surfaces the output registry holds. Whoever registers the first
//   of them adds the test that loadAll follows this order.
// - The Controllers step is a stand-in until its subsystem exists: it
//   leaves at once while there is no control manager. It waits only for
//   controllers the control manager reports as connecting (at most
//   5000 ms), and waiting without one would hold up every start for nothing.
// - The Engine step returns once it has asked the audio engine to start and
//   leaves on the engine's start result, which comes from a thread of its
//   own. A start that fails, or that has not answered within
//   engineStartBound, is logged and start-up goes on without a running
//   engine (the media clock still runs on the engine's silent device); a
//   late answer is ignored.
// - No other step has a failure path of its own. A step that has not left
//   after kStepBound is reported (stepOverdue) and start-up is abandoned:
//   the machine stops, and a leaving signal that still comes is ignored.
class InitSequence : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStepBound{60000};
    // How long the Engine step waits for the audio engine's start result.
    static constexpr std::chrono::milliseconds kEngineStartBound{30000};

    using AudioProviderFactory = std::function<std::unique_ptr<devices::Provider<devices::AudioDevice>>()>;

    // What tests change: a shorter bound, one step that never leaves (as a
    // step waiting for a device that never answers would), the audio devices
    // the Engine step finds and the device backend the engine opens them
    // with.
    struct Options
    {
        std::chrono::milliseconds stepBound = kStepBound;
        std::optional<StartupStepNs::StartupStep> stalledStep;
        // Lists the audio devices; the platform's list in production.
        AudioProviderFactory audioProvider = devices::makeAudioProvider;
        // Empty: the platform's device backend.
        audioengine::BackendFactory backendFactory;
        std::chrono::milliseconds engineStartBound = kEngineStartBound;
        // The steady clock the audio engine paces itself and its media
        // clock by; null: the system's. Tests step a clock of their own.
        const clk::WallClock *wallClock = nullptr;
    };

    // The secret store may be null. Builds the members the constructor makes
    // and the state machine; starts nothing.
    InitSequence(ConfigManager *config, CoreManager *core, IKeychain *secrets, QObject *parent = nullptr);
    InitSequence(ConfigManager *config, CoreManager *core, IKeychain *secrets, QObject *parent,
                 Options options);
    ~InitSequence() override;

    // Starts the state machine; the Config step runs in a later turn of the
    // event loop.
    void start();

    // The overlay renderer for the main window's authoring preview; none
    // until overlays are built.
    QObject *overlayRenderer() const { return nullptr; }
    ShowDomain *showThread() const { return m_showDomain.get(); }
    std::chrono::milliseconds stepBound() const { return m_options.stepBound; }

    // The action that completes first-run setup; the setup flow runs it when
    // the operator finishes.
    void setSetupHooks(std::function<void()> completeSetup);

    PhysicalOutputRegistry &physicalOutputs() { return m_physicalOutputs; }
    const OutputKindRegistry &outputKinds() const { return m_outputKinds; }

    // The label of the screen with that identity; "A screen this machine is
    // not reporting" for an unknown one; empty for an empty address or while
    // there is no canvas monitor.
    QString screenNameFor(const QString &address) const;
    // "<device name> — channels 1/2" for an audio device output's address;
    // empty for an address that does not name a positive channel pair.
    QString audioDeviceNameFor(const QString &address) const;
    // Whether the hardware an output of that kind and address names is
    // attached to this computer now.
    bool attachedNow(OutputKind kind, const QString &address) const;
    // Adopts screen identities used as output ids as their address, records
    // where each attached display is and how large, and marks display and
    // LED surface outputs present as their screens are.
    void refreshDisplayOutputs();
    // Null before the Video step.
    engine::CanvasMonitor *canvasMonitor() const { return m_canvasMonitor; }
    CanvasManager *canvasManager() const { return m_canvasManager; }
    // The statistics of a live input as the video engine last answered
    // ("stream:" and the stream id); asks for the next answer. The first
    // call for an input returns the default record.
    engine::LiveInputStats liveStatsFor(const QString &inputId) const;
    // The streams strip's frame size and rate warning of a stream. Without a
    // stream configuration: -1 x -1, and no warning.
    QSize streamFrameSize(const QString &streamId) const;
    QString streamRateWarning(const QString &streamId) const;
    // Live on the show thread; null before the Video step.
    engine::VideoEngine *videoEngine() const { return m_videoEngine; }
    render::CanvasSwitchboard *switchboard() const { return m_switchboard; }
    // The canvas manager's content, handed to the show domain by the Video
    // step; null before it.
    CanvasContent *canvasContent() const { return m_canvasContent; }
    // Shared with the canvas manager; null before the Video step.
    std::shared_ptr<render::OverlayPictures> overlayPictures() const { return m_overlayPictures; }
    // Null before the Controllers step.
    BaseContentController *baseContent() const { return m_baseContent; }
    AudioConfigManager &audioConfig() { return m_audioConfig; }
    SurfaceConfigManager &surfaceConfig() { return m_surfaceConfig; }
    CanvasConfigManager &canvasConfig() { return m_canvasConfig; }
    HotButtonConfigManager &hotButtonConfig() { return m_hotButtonConfig; }
    // Lives on the show thread; null before the Engine step.
    engine::AudioBridge *audioBridge() const { return m_audioBridge; }
    // Null before the Audio step.
    AudioManager *audioManager() const { return m_audioManager; }
    // Lives on the show thread; null before the Video step.
    show::Show *show() const { return m_show; }
    // Lives on the show thread; null before the Library step.
    PlaybackEventBus *playbackBus() const { return m_playbackBus; }
    // Null before the Library step.
    show::OutputActivityProbe *outputActivity() const { return m_outputActivity; }
    // Null before the HotButtons step.
    HotButtonManager *hotButtonManager() const { return m_hotButtonManager; }
    PageManager *pageManager() const { return m_pageManager; }
    MediaLibraryManager *mediaLibrary() const { return m_mediaLibrary; }
    // Null before the Library step and after teardown step 12.
    LibraryWorkService *libraryWork() const { return m_libraryWork; }

signals:
    void stepStarted(StartupStepNs::StartupStep step);
    void waitingForControllers(const QList<QString> &names);
    void initReady();
    void configLoaded();
    void libraryInitialized();
    void backendInitialized();
    void audioInitialized();
    void videoInitialized();
    void slotsInitialized();
    void sequencesInitialized();
    void keyboardInitialized();
    // The step has not left within stepBound(); start-up is abandoned.
    void stepOverdue(StartupStepNs::StartupStep step);

private:
    using LeavingSignal = void (InitSequence::*)();

    void buildStateMachine();
    void beginStep(StartupStepNs::StartupStep step);
    void leaveStep(StartupStepNs::StartupStep step, LeavingSignal leaving);
    void onStepOverdue();
    void onEngineStartResult(bool ok);

    void configStep();
    void libraryStep();
    void engineStep();
    void audioStep();
    void videoStep();
    void hotButtonsStep();
    void sequencesStep();
    void controllersStep();
    void finalAction();
    void initSetupFlow();
    // Base content under every feature; without live inputs for now.
    void wireBaseContent();
    // Handed to the venue switcher: what follows every venue-scoped reload.
    void afterVenueReload();
    // The show found a claim on a section that no longer exists.
    void checkUnresolvedZone(const ctl::OutputId &zone) const;
    // The Config step's parts for the physical outputs: the registry's
    // probes and the descriptors of the four output kinds.
    void installOutputProbes();
    // The fit mode of a canvas leg as the connection texts name it; empty
    // for an unknown mode.
    static QString fitWord(int fitMode);
    void registerOutputKinds();

    bool m_controllersLoaded = false;
    QStateMachine m_machine;

    // Start-up supervision.
    const Options m_options;
    QTimer m_stepBoundTimer;
    StartupStepNs::StartupStep m_currentStep = StartupStepNs::StartupStep::Config;
    bool m_abandoned = false;
    // The engine's start result has been handled (or given up on).
    bool m_engineStartHandled = false;
    qsizetype m_engineBusCount = 0;

    ConfigManager *const m_config;
    CoreManager *const m_core;
    IKeychain *const m_secrets;

    // Here: the venue switcher; the patch bay, found-hardware and venue list
    // view models; stream secrets, live producer factory and stream
    // configuration; live input reconciler, stream strip, stream previews and
    // NDI sources; stream take controller.

    BaseContentController *m_baseContent = nullptr;

    OutputKindRegistry m_outputKinds;
    PhysicalOutputRegistry m_physicalOutputs;
    // One save of the registry 500 ms after the last of a burst of changes.
    QTimer m_outputSaveTimer;

    AudioConfigManager m_audioConfig;
    HotButtonConfigManager m_hotButtonConfig;

    // Here: the sequence, overlay, perimeter and controller configurations.

    SurfaceConfigManager m_surfaceConfig;
    CanvasConfigManager m_canvasConfig;
    // Reads the two members above and the registry; installed in the
    // configuration manager from the Config step to teardown.
    CanvasSectionRoles m_sectionRoles{&m_canvasConfig, &m_physicalOutputs};

    // Lives on the show thread.
    PlaybackEventBus *m_playbackBus = nullptr;

    // Here: sponsor configuration, play logger and sponsor ranges.

    std::unique_ptr<devices::Registry<devices::AudioDevice>> m_audioDevices;
    std::unique_ptr<audioengine::AudioEndpoints> m_audioEndpoints;

    std::unique_ptr<ShowDomain> m_showDomain;

    // Kept by liveStatsFor, which is const to its callers.
    mutable LiveStatsCache m_liveStats;

    engine::AudioBridge *m_audioBridge = nullptr;

    AudioManager *m_audioManager = nullptr;

    // Lives on the show thread; the show's video output.
    render::CanvasSwitchboard *m_switchboard = nullptr;

    show::Show *m_show = nullptr;

    std::shared_ptr<render::OverlayPictures> m_overlayPictures;
    // Here: overlay renderer.
    // Lives on the show thread.
    engine::VideoEngine *m_videoEngine = nullptr;

    std::unique_ptr<devices::EventThread> m_deviceThread;
    engine::CanvasMonitor *m_canvasMonitor = nullptr;

    // Here: control manager and OSC configuration, sender and listener.
    CanvasManager *m_canvasManager = nullptr;
    // Made by the Video step when the facade has a media clock.
    LegRuntimeManager *m_legRuntime = nullptr;
    // Released by the canvas manager to the show domain.
    CanvasContent *m_canvasContent = nullptr;

    AppServices m_services;
    AppScope::Bind m_servicesBinding;
    std::unique_ptr<ModuleHost> m_moduleHost;

    // Here: video cue preview.

    HotButtonManager *m_hotButtonManager = nullptr;
    PageManager *m_pageManager = nullptr;

    // Here: sequence manager, overlay manager and overlay show core.

    ShowUsageIndex *m_usageIndex = nullptr;

    // Here: perimeter manager.

    MediaLibraryManager *m_mediaLibrary = nullptr;

    // Here: import service and view model; the setup flow view model and its
    // refresh context.

    std::function<void()> m_completeSetup;

    // Deleted explicitly in teardown, which stops the library thread.
    LibraryWorkService *m_libraryWork = nullptr;

    show::OutputActivityProbe *m_outputActivity = nullptr;

    // Stays the last member: the singletons of features not built yet, made
    // in the constructor. Going first at the end of teardown, they outlive
    // every publication and nothing is left that reads them.
    std::unique_ptr<StandInSingletons> m_standIns;
};
