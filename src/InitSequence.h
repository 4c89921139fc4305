#pragma once

#include "modules/core/composition/AppScope.h"
#include "modules/core/composition/AppServices.h"
#include "src/startup/StartupStep.h"

#include <QList>
#include <QObject>
#include <QStateMachine>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class CoreManager;
class IKeychain;
class MediaLibraryManager;
class ModuleHost;
class ShowDomain;
class ShowUsageIndex;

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
// - Two steps are stand-ins until their subsystem exists. The Engine step
//   leaves at once; the audio engine replaces that with its asynchronous
//   start result. The Controllers step leaves at once while there is no
//   control manager: it waits only for controllers the control manager
//   reports as connecting (at most 5000 ms), and waiting without one would
//   hold up every start for nothing.
// - No step has a failure path of its own. A step that has not left after
//   kStepBound is reported (stepOverdue) and start-up is abandoned: the
//   machine stops, and a leaving signal that still comes is ignored. The
//   Engine step has no bound until the audio engine brings its own.
class InitSequence : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStepBound{60000};

    // What tests change: a shorter bound, and one step that never leaves, as
    // a step waiting for a device that never answers would.
    struct Options
    {
        std::chrono::milliseconds stepBound = kStepBound;
        std::optional<StartupStepNs::StartupStep> stalledStep;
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

    bool m_controllersLoaded = false;
    QStateMachine m_machine;

    // Start-up supervision.
    const Options m_options;
    QTimer m_stepBoundTimer;
    StartupStepNs::StartupStep m_currentStep = StartupStepNs::StartupStep::Config;
    bool m_abandoned = false;

    ConfigManager *const m_config;
    CoreManager *const m_core;
    IKeychain *const m_secrets;

    // Here: the venue switcher; the patch bay, found-hardware and venue list
    // view models; stream secrets, live producer factory and stream
    // configuration; live input reconciler, stream strip, stream previews and
    // NDI sources; stream take and base content controllers; output kinds,
    // the physical output registry and the output save timer; the audio,
    // hot-button, sequence, overlay, perimeter, controller, surface and canvas
    // configurations; section roles; the playback event bus; sponsor
    // configuration, play logger and sponsor ranges; the audio device
    // registry and endpoint list.

    std::unique_ptr<ShowDomain> m_showDomain;

    // Here: live input statistics; the audio engine facade and audio manager;
    // render switchboard, show, overlay pictures and renderer, video engine,
    // device event thread and canvas monitor; control manager and OSC
    // configuration, sender and listener; canvas manager and leg runtime
    // manager.

    AppServices m_services;
    AppScope::Bind m_servicesBinding;
    std::unique_ptr<ModuleHost> m_moduleHost;

    // Here: video cue preview; hot-button and page managers; sequence,
    // overlay and overlay show core.

    ShowUsageIndex *m_usageIndex = nullptr;

    // Here: perimeter manager.

    MediaLibraryManager *m_mediaLibrary = nullptr;

    // Here: import service and view model; the setup flow view model and its
    // refresh context.

    std::function<void()> m_completeSetup;

    // Here: library work service; output activity probe.
};
