#include "src/InitSequence.h"

#include "modules/core/composition/ModuleHost.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/usage/ShowUsageIndex.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/appcore/ShowUsageForeign.h"

#include <QFinalState>
#include <QMetaEnum>
#include <QState>

using StartupStepNs::StartupStep;

namespace {

QString stepName(StartupStep step)
{
    return QString::fromLatin1(QMetaEnum::fromType<StartupStep>().valueToKey(static_cast<int>(step)));
}

} // namespace

InitSequence::InitSequence(ConfigManager *config, CoreManager *core, IKeychain *secrets, QObject *parent)
    : InitSequence(config, core, secrets, parent, Options{})
{
}

InitSequence::InitSequence(ConfigManager *config, CoreManager *core, IKeychain *secrets, QObject *parent,
                           Options options)
    : QObject(parent)
    , m_options(options)
    , m_config(config)
    , m_core(core)
    , m_secrets(secrets)
    , m_servicesBinding(m_services)
{
    m_stepBoundTimer.setSingleShot(true);
    connect(&m_stepBoundTimer, &QTimer::timeout, this, &InitSequence::onStepOverdue);

    // The show thread runs from here to the end of teardown.
    m_showDomain = std::make_unique<ShowDomain>();

    // No module is started before the Video step.
    m_moduleHost = std::make_unique<ModuleHost>(m_services);

    m_usageIndex = new ShowUsageIndex(this);
    ShowUsageForeign::s_instance = m_usageIndex;

    buildStateMachine();
}

InitSequence::~InitSequence()
{
    // A start-up cut short by the end of the program must not run another
    // step while the modules go: processing queued calls below could
    // otherwise deliver a pending transition.
    m_stepBoundTimer.stop();
    for (QAbstractState *state : m_machine.findChildren<QAbstractState *>())
        state->disconnect(this);

    // 1. Hosted modules first, while everything they use still exists.
    m_moduleHost->deinitAll();

    // 2. Overlay manager: detach its configuration.

    // 3. The usage index stops answering before any provider goes.
    ShowUsageForeign::s_instance = nullptr;
    m_usageIndex->clearProviders();

    // 4. Canvas content: close the presented spans still open, then process
    //    queued calls.
    // 5. Hot-button manager: destroy its show core on the show domain, then
    //    process queued calls.
    // 6. The same for the sequence manager.
    // 7. The same for the perimeter manager.
    // 8. Overlay manager: no show core, snapshot sink or clock sink.
    // 9. Overlay show core: destroy it on the show domain.
    // 10. Play logger: close the open plays.
    // 11. Clear the feature singletons of every user-interface module.
    MediaLibraryManagerForeign::s_instance = nullptr;
    // 12. Delete the library work service.
    // 13. Clear the output, sponsor range, patch, found-hardware and venue
    //     list singletons.
    // 14. Delete the venue list, patch bay and found-hardware view models.
    // 15. Delete the perimeter, hot-button and sequence managers.
    // 16. Stream take controller: its show core, then the controller.
    // 17. Base content controller: its show core, then the controller.
    // 18. Destroy the show; delete the overlay renderer; detach and destroy
    //     the render switchboard.
    // 19. Delete the video cue preview.
    // 20. Delete the stream previews, stream strip and live input reconciler.
    // 21. Delete the NDI source model.
    // 22. Delete the stream configuration manager.
    // 23. Delete the leg runtime manager.

    // 24. The module host, with the hosted modules.
    m_moduleHost.reset();

    // 25. Canvas manager, then the canvas content it released.
    // 26. Destroy the video engine on the show domain.
    // 27. Delete the OSC listener, sender and configuration, the control
    //     manager, the canvas monitor and the audio manager.
    // 28. Destroy the audio engine facade, then the playback event bus, on
    //     the show domain.

    // 29. The show domain destroys whatever it still holds and ends the show
    //     thread.
    m_showDomain.reset();

    // 30. A pending save of the physical outputs is written now.
    // 31. The configuration manager stops handing out the section roles.

    // 32. Members, in reverse order of declaration (the services binding
    //     restores the previous services).
    // 33. Remaining children, in the order they were created: the usage index
    //     first.
}

void InitSequence::start()
{
    m_machine.start();
}

void InitSequence::setSetupHooks(std::function<void()> completeSetup)
{
    m_completeSetup = std::move(completeSetup);
}

void InitSequence::buildStateMachine()
{
    auto *config = new QState;
    auto *library = new QState;
    auto *engine = new QState;
    auto *audio = new QState;
    auto *video = new QState;
    auto *hotButtons = new QState;
    auto *sequences = new QState;
    auto *controllers = new QState;
    auto *ready = new QFinalState;

    connect(config, &QState::entered, this, &InitSequence::configStep);
    connect(library, &QState::entered, this, &InitSequence::libraryStep);
    connect(engine, &QState::entered, this, &InitSequence::engineStep);
    connect(audio, &QState::entered, this, &InitSequence::audioStep);
    connect(video, &QState::entered, this, &InitSequence::videoStep);
    connect(hotButtons, &QState::entered, this, &InitSequence::hotButtonsStep);
    connect(sequences, &QState::entered, this, &InitSequence::sequencesStep);
    connect(controllers, &QState::entered, this, &InitSequence::controllersStep);
    connect(ready, &QFinalState::entered, this, &InitSequence::finalAction);

    config->addTransition(this, &InitSequence::configLoaded, library);
    library->addTransition(this, &InitSequence::libraryInitialized, engine);
    engine->addTransition(this, &InitSequence::backendInitialized, audio);
    audio->addTransition(this, &InitSequence::audioInitialized, video);
    video->addTransition(this, &InitSequence::videoInitialized, hotButtons);
    hotButtons->addTransition(this, &InitSequence::slotsInitialized, sequences);
    sequences->addTransition(this, &InitSequence::sequencesInitialized, controllers);
    controllers->addTransition(this, &InitSequence::keyboardInitialized, ready);

    const QList<QAbstractState *> states = {config, library, engine, audio, video,
                                            hotButtons, sequences, controllers, ready};
    for (QAbstractState *state : states)
        m_machine.addState(state);
    m_machine.setInitialState(config);
}

void InitSequence::beginStep(StartupStep step)
{
    m_currentStep = step;
    if (step == StartupStep::Engine)
        m_stepBoundTimer.stop();
    else
        m_stepBoundTimer.start(m_options.stepBound);
    emit stepStarted(step);
}

void InitSequence::leaveStep(StartupStep step, LeavingSignal leaving)
{
    if (m_options.stalledStep == step)
        return;
    emit(this->*leaving)();
}

void InitSequence::onStepOverdue()
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    // A stopped machine no longer listens to the leaving signals, so a step
    // that finishes after all cannot start the next one.
    m_machine.stop();
    qCCritical(svlCoreConfig).nospace().noquote()
        << "Start-up step " << stepName(m_currentStep) << " has not finished after "
        << m_options.stepBound.count() << " ms; start-up is abandoned";
    emit stepOverdue(m_currentStep);
}

void InitSequence::configStep()
{
    beginStep(StartupStep::Config);
    // Configuration managers register here, in the order given at the top of
    // the class.
    leaveStep(StartupStep::Config, &InitSequence::configLoaded);
}

void InitSequence::libraryStep()
{
    beginStep(StartupStep::Library);

    // The library opens its own connection on arena.db in the data folder.
    // A library that cannot open still lets start-up go on: every library
    // operation then answers empty.
    m_mediaLibrary = new MediaLibraryManager(this);
    m_mediaLibrary->initialize();

    // Here, once they exist: the output activity probe, the library worker
    // and its work service with their providers, the playback event bus, the
    // play logger, the sponsor ranges and the hot-button configuration's
    // library.

    MediaLibraryManagerForeign::s_instance = m_mediaLibrary;

    // Here, once the work service exists: the first walk of the library
    // folders and the re-queue of the work left pending.

    leaveStep(StartupStep::Library, &InitSequence::libraryInitialized);
}

void InitSequence::engineStep()
{
    beginStep(StartupStep::Engine);
    // Stand-in: with the audio engine, this step returns here and leaves on
    // the engine's asynchronous start result instead.
    leaveStep(StartupStep::Engine, &InitSequence::backendInitialized);
}

void InitSequence::audioStep()
{
    beginStep(StartupStep::Audio);
    leaveStep(StartupStep::Audio, &InitSequence::audioInitialized);
}

void InitSequence::videoStep()
{
    beginStep(StartupStep::Video);
    leaveStep(StartupStep::Video, &InitSequence::videoInitialized);
}

void InitSequence::hotButtonsStep()
{
    beginStep(StartupStep::HotButtons);
    leaveStep(StartupStep::HotButtons, &InitSequence::slotsInitialized);
}

void InitSequence::sequencesStep()
{
    beginStep(StartupStep::Sequences);
    leaveStep(StartupStep::Sequences, &InitSequence::sequencesInitialized);
}

void InitSequence::controllersStep()
{
    beginStep(StartupStep::Controllers);
    // Without a control manager there is no controller to wait for.
    leaveStep(StartupStep::Controllers, &InitSequence::keyboardInitialized);
}

void InitSequence::finalAction()
{
    m_stepBoundTimer.stop();
    initSetupFlow();
    qCInfo(svlCoreConfig) << "Initialization complete";
    emit initReady();
}

void InitSequence::initSetupFlow()
{
    // The setup flow's view models and their callbacks are wired here once
    // the setup flow exists. Until then the setup window finishes setup
    // itself through the start-up manager.
}
