#include "src/InitSequence.h"

#include "engine/audioengine/AsioProbe.h"
#include "engine/audioengine/AudioEndpoints.h"
#include "engine/bridge/AudioBridge.h"
#include "engine/bridge/EngineFault.h"
#include "engine/ctl/OutputId.h"
#include "engine/devices/EventThread.h"
#include "engine/devices/Registry.h"
#include "engine/screens/CanvasMonitor.h"
#include "engine/show/OutputActivityProbe.h"
#include "engine/show/OutputIdMetaType.h"
#include "engine/show/Show.h"
#include "engine/video/VideoEngine.h"
#include "modules/audio/config/AudioConfigForeign.h"
#include "modules/audio/config/RoutingConfigBuilder.h"
#include "modules/audio/runtime/AudioManager.h"
#include "modules/audio/runtime/AudioManagerForeign.h"
#include "modules/basecontent/runtime/BaseContentController.h"
#include "modules/basecontent/runtime/BaseContentShowCore.h"
#include "modules/basecontent/runtime/StarterFades.h"
#include "modules/control/config/ControlConfigForeign.h"
#include "modules/control/runtime/ControlRuntimeForeign.h"
#include "modules/core/composition/ModuleHost.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/threading/Owner.h"
#include "modules/core/usage/ShowUsageIndex.h"
#include "modules/hotbuttons/config/HotButtonConfigForeign.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/HotButtonManagerForeign.h"
#include "modules/hotbuttons/runtime/HotButtonShowCore.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/hotbuttons/runtime/PageManagerForeign.h"
#include "modules/library/MediaLibraryDatabase.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/library/models/MediaDirectory.h"
#include "modules/library/work/LibraryWorkService.h"
#include "modules/library/work/LibraryWorkServiceForeign.h"
#include "modules/library/work/LibraryWorker.h"
#include "modules/outputs/config/PhysicalOutputRegistryForeign.h"
#include "modules/outputs/runtime/LegRuntimeManager.h"
#include "modules/outputs/viewmodels/FoundHardwareViewModelForeign.h"
#include "modules/outputs/viewmodels/PatchViewModelForeign.h"
#include "modules/outputs/viewmodels/VenueListViewModelForeign.h"
#include "modules/overlay/config/OverlayConfigForeign.h"
#include "modules/overlay/runtime/OverlayManagerForeign.h"
#include "modules/perimeter/runtime/PerimeterManagerForeign.h"
#include "modules/proofofplay/config/SponsorConfigForeign.h"
#include "modules/proofofplay/runtime/PlayLoggerForeign.h"
#include "modules/proofofplay/runtime/SponsorRangesForeign.h"
#include "modules/sequence/runtime/SequenceManagerForeign.h"
#include "modules/streams/runtime/StreamStripForeign.h"
#include "modules/svlimport/viewmodels/SvlImportForeign.h"
#include "modules/video/config/CanvasConfigForeign.h"
#include "modules/video/config/SurfaceConfigForeign.h"
#include "modules/video/models/CanvasData.h"
#include "modules/video/render/CanvasSwitchboard.h"
#include "modules/video/render/OverlayPictures.h"
#include "modules/video/runtime/CanvasContent.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/video/runtime/CanvasManagerForeign.h"
#include "modules/video/runtime/CanvasRenderer.h"
#include "modules/video/runtime/GpuHealth.h"
#include "modules/video/runtime/ShowDomain.h"
#include "src/EngineFaultLog.h"
#include "src/ShowReports.h"
#include "src/StandInSingletons.h"
#include "src/appcore/ShowUsageForeign.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QFinalState>
#include <QMetaEnum>
#include <QState>

using StartupStepNs::StartupStep;

namespace {

// What runs on the media clock, and what holds when the clock is internal.
Q_LOGGING_CATEGORY(hvxAvCadence, "hvx.av.cadence")

// The engine options of a console: three decode workers, 256-frame blocks,
// room for devices and buses that appear while it runs.
audioengine::Engine::Options engineOptions(audioengine::AudioEndpoints *endpoints,
                                           audioengine::BackendFactory backendFactory,
                                           const clk::WallClock *wallClock)
{
    audioengine::Engine::Options options;
    options.endpoints = endpoints;
    options.backendFactory = std::move(backendFactory);
    options.decodeThreads = 3;
    options.blockFrames = 256;
    options.controlTimeoutMs = 2000;
    options.externalRingMs = 120;
    options.spareDeviceNodes = 16;
    options.spareBusNodes = 8;
    options.wallClock = wallClock;
    options.sampleReferenceInPacer = true;
    return options;
}

// ("name", "name"): the names quoted as the log stream quotes text.
QString quotedList(const QList<QString> &names)
{
    QStringList quoted;
    for (const QString &name : names) {
        QString text;
        QDebug(&text).nospace() << name;
        quoted << text;
    }
    return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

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

    m_standIns = std::make_unique<StandInSingletons>();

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
    if (m_canvasContent) {
        m_showDomain->runAndWait(
            [content = m_canvasContent] { content->closeAllPresentedSpans(timeline::SpanEnd::Stopped); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    // 5. Hot-button manager: destroy its show core on the show domain, then
    //    process queued calls.
    if (m_hotButtonManager) {
        m_showDomain->destroy(m_hotButtonManager->core());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    // 6. The same for the sequence manager.
    // 7. The same for the perimeter manager.
    // 8. Overlay manager: no show core, snapshot sink or clock sink.
    // 9. Overlay show core: destroy it on the show domain.
    // 10. Play logger: close the open plays.
    // 11. Clear the feature singletons of every user-interface module.
    LibraryWorkServiceForeign::s_instance = nullptr;
    CanvasConfigForeign::s_instance = nullptr;
    SurfaceConfigForeign::s_instance = nullptr;
    CanvasManagerForeign::s_instance = nullptr;
    StreamStripForeign::s_instance = nullptr;
    SponsorConfigForeign::s_instance = nullptr;
    PlayLoggerForeign::s_instance = nullptr;
    SvlImportForeign::s_instance = nullptr;
    SequenceManagerForeign::s_instance = nullptr;
    PerimeterManagerForeign::s_instance = nullptr;
    OverlayConfigForeign::s_instance = nullptr;
    OverlayManagerForeign::s_instance = nullptr;
    ControlConfigForeign::s_instance = nullptr;
    ControlRuntimeForeign::s_instance = nullptr;
    AudioManagerForeign::s_instance = nullptr;
    AudioConfigForeign::s_instance = nullptr;
    MediaLibraryManagerForeign::s_instance = nullptr;
    HotButtonManagerForeign::s_instance = nullptr;
    PageManagerForeign::s_instance = nullptr;
    HotButtonConfigForeign::s_instance = nullptr;
    // 12. Delete the library work service: the library thread stops here.
    delete m_libraryWork;
    m_libraryWork = nullptr;
    // 13. Clear the output, sponsor range, patch, found-hardware and venue
    //     list singletons.
    PhysicalOutputRegistryForeign::s_instance = nullptr;
    SponsorRangesForeign::s_instance = nullptr;
    PatchViewModelForeign::s_instance = nullptr;
    FoundHardwareViewModelForeign::s_instance = nullptr;
    VenueListViewModelForeign::s_instance = nullptr;
    // 14. Delete the venue list, patch bay and found-hardware view models.
    // 15. Delete the perimeter, hot-button and sequence managers.
    delete m_hotButtonManager;
    m_hotButtonManager = nullptr;
    // 16. Stream take controller: its show core, then the controller.
    // 17. Base content controller: its show core, then the controller.
    if (m_baseContent) {
        m_showDomain->destroy(m_baseContent->core());
        delete m_baseContent;
        m_baseContent = nullptr;
    }
    // 18. Destroy the show; delete the overlay renderer; detach and destroy
    //     the render switchboard.
    if (m_show) {
        m_showDomain->destroy(m_show);
        m_show = nullptr;
    }
    if (m_canvasManager)
        m_canvasManager->setSwitchboard(nullptr);
    m_showDomain->destroy(m_switchboard);
    m_switchboard = nullptr;
    // 19. Delete the video cue preview.
    // 20. Delete the stream previews, stream strip and live input reconciler.
    // 21. Delete the NDI source model.
    // 22. Delete the stream configuration manager.
    // 23. Delete the leg runtime manager: its legs stop and give their rings
    //     back to the canvas manager, which still exists.
    if (m_legRuntime) {
        m_services.legRuntime = nullptr;
        delete m_legRuntime;
        m_legRuntime = nullptr;
    }

    // 24. The module host, with the hosted modules.
    m_moduleHost.reset();

    // 25. Canvas manager, then the canvas content it released.
    delete m_canvasManager;
    m_canvasManager = nullptr;
    if (m_canvasContent) {
        m_showDomain->destroy(m_canvasContent);
        m_canvasContent = nullptr;
    }
    // 26. Destroy the video engine on the show domain.
    m_showDomain->destroy(m_videoEngine);
    m_videoEngine = nullptr;
    // 27. Delete the OSC listener, sender and configuration, the control
    //     manager, the canvas monitor and the audio manager.
    delete m_canvasMonitor;
    m_canvasMonitor = nullptr;
    delete m_audioManager;
    m_audioManager = nullptr;
    // 28. Destroy the audio engine facade, then the playback event bus, on
    //     the show domain.
    m_showDomain->destroy(m_audioBridge);
    m_audioBridge = nullptr;
    m_showDomain->destroy(m_playbackBus);
    m_playbackBus = nullptr;

    // 29. The show domain destroys whatever it still holds and ends the show
    //     thread.
    m_showDomain.reset();

    // 30. A pending save of the physical outputs is written now.
    if (m_outputSaveTimer.isActive()) {
        m_outputSaveTimer.stop();
        m_physicalOutputs.save();
    }
    // 31. The configuration manager stops handing out the section roles.
    m_config->setSectionRoles(nullptr);

    // 32. Members, in reverse order of declaration (the services binding
    //     restores the previous services).
    // 33. Remaining children, in the order they were created: the usage index
    //     first, the media library manager, the output activity probe and the
    //     page manager among them.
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
    m_stepBoundTimer.start(step == StartupStep::Engine ? m_options.engineStartBound : m_options.stepBound);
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
    if (m_currentStep == StartupStep::Engine) {
        // An engine that never answers must not hold the console: go on as
        // after a failed start.
        if (!m_engineStartHandled) {
            qCWarning(svlCoreConfig).nospace().noquote()
                << "The audio engine has not reported its start after " << m_options.engineStartBound.count()
                << " ms; start-up goes on without it";
            onEngineStartResult(false);
        }
        return;
    }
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
    // In the order given at the top of the class.
    m_config->registerManager(&m_physicalOutputs);
    m_config->registerManager(&m_audioConfig);
    m_config->registerManager(&m_hotButtonConfig);
    m_config->registerManager(&m_canvasConfig);

    // Zone targets load by role, so the roles are there before any load.
    m_config->setSectionRoles(&m_sectionRoles);
    m_canvasConfig.setSurfaces(&m_surfaceConfig);
    m_surfaceConfig.setOutputs(&m_physicalOutputs);

    installOutputProbes();
    registerOutputKinds();
    m_physicalOutputs.setKinds(&m_outputKinds);
    m_canvasConfig.setOutputs(&m_physicalOutputs);
    m_audioConfig.setOutputs(&m_physicalOutputs);
    // New hot-button sources find their bus here.
    m_hotButtonConfig.setAudioConfig(&m_audioConfig);
    m_services.physicalOutputs = &m_physicalOutputs;
    m_services.canvasConfig = &m_canvasConfig;

    // The registry loads first: the configurations refer to its outputs.
    m_config->loadAll();

    // What was loaded goes back normalised, unless the import of the older
    // data files is still to bring the outputs.
    if (!m_physicalOutputs.legacyImportPending())
        m_physicalOutputs.save();
    m_outputSaveTimer.setSingleShot(true);
    m_outputSaveTimer.setInterval(500);
    m_outputSaveTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outputSaveTimer, &QTimer::timeout, this, [this] { m_physicalOutputs.save(); });
    const auto restartSave = [this] { m_outputSaveTimer.start(); };
    connect(&m_physicalOutputs, &PhysicalOutputRegistry::outputsChanged, this, restartSave);
    connect(&m_physicalOutputs, &PhysicalOutputRegistry::syncGroupsChanged, this, restartSave);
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

    // Records nothing until the Video step attaches it to the show.
    m_outputActivity = new show::OutputActivityProbe(this);

    // The worker gets arena.db's path and the folders beside it; it opens
    // its own connection on the library thread. Without a library database
    // the paths are empty and the worker never runs a job.
    const QString databasePath =
        m_mediaLibrary->libraryDatabase() ? m_mediaLibrary->libraryDatabase()->databasePath() : QString();
    const QString storeFolder = databasePath.isEmpty() ? QString() : QFileInfo(databasePath).absolutePath();
    const auto besideStore = [&storeFolder](const QString &name) {
        return storeFolder.isEmpty() ? QString() : QDir(storeFolder).filePath(name);
    };
    auto *worker = new LibraryWorker(databasePath, besideStore(QStringLiteral("thumbnails")));
    worker->setOptimizedCacheDir(besideStore(QStringLiteral("optimized")));
    m_libraryWork = new LibraryWorkService(worker, this);

    connect(m_outputActivity, &show::OutputActivityProbe::liveChanged, m_libraryWork,
            &LibraryWorkService::setOutputLive);
    QPointer<show::OutputActivityProbe> probe = m_outputActivity;
    m_libraryWork->setOutputLiveProvider([probe] { return probe && probe->isLive(); });
    m_mediaLibrary->setWorkService(m_libraryWork);
    QPointer<MediaLibraryManager> library = m_mediaLibrary;
    m_libraryWork->setRootProvider([library] {
        LibraryWorkService::RootList roots;
        if (!library)
            return roots;
        const QList<MediaDirectory *> folders = library->getAllDirectories();
        for (MediaDirectory *folder : folders) {
            if (folder->isAvailable())
                roots.append({folder->id(), folder->localPath()});
            delete folder;
        }
        return roots;
    });

    // The show cores emit plays on it from the show thread; it lives there.
    m_playbackBus = new PlaybackEventBus;
    m_showDomain->adoptObject(m_playbackBus);

    // Here, once they exist: the play logger and the sponsor ranges. Until
    // then their stand-ins are published, with the sponsor configuration's.
    SponsorConfigForeign::s_instance = &m_standIns->sponsorConfig;
    PlayLoggerForeign::s_instance = &m_standIns->playLogger;
    SponsorRangesForeign::s_instance = &m_standIns->sponsorRanges;

    m_hotButtonConfig.setMediaLibrary(m_mediaLibrary);

    MediaLibraryManagerForeign::s_instance = m_mediaLibrary;
    LibraryWorkServiceForeign::s_instance = m_libraryWork;

    // The first walk of the library folders, then the work the last run
    // left pending.
    m_libraryWork->checkForChanges();
    m_libraryWork->enqueuePendingFromDatabase(m_mediaLibrary->libraryDatabase());

    leaveStep(StartupStep::Library, &InitSequence::libraryInitialized);
}

void InitSequence::engineStep()
{
    beginStep(StartupStep::Engine);

    // The registry lists the devices once here; the endpoint list follows
    // its changes from now on.
    m_audioDevices = std::make_unique<devices::Registry<devices::AudioDevice>>(m_options.audioProvider());
    m_audioEndpoints = std::make_unique<audioengine::AudioEndpoints>(m_audioDevices.get());
    m_audioEndpoints->setAsioProbe(audioengine::platformAsioProbe());

    QList<engine::AudioDeviceInfo> present;
    for (const audioengine::AudioEndpoint &endpoint : m_audioEndpoints->endpoints())
        present.append(engine::AudioDeviceInfo{QString::fromStdString(endpoint.id),
                                               QString::fromStdString(endpoint.name), endpoint.channels});

    const engine::RoutingConfig routing = audio::buildRoutingConfig(m_audioConfig, present);
    // The engine starts with what was built, whatever the check finds: an
    // unroutable bus is better heard nowhere than the console not starting.
    audio::validateRoutingConfig(routing, QStringLiteral("startup"));
    m_engineBusCount = routing.buses.size();
    if (svlCoreConfig().isInfoEnabled()) {
        QList<QString> names;
        for (const engine::OutputDeviceConfig &device : routing.devices)
            names << (device.id.isEmpty() ? QStringLiteral("<system default>") : device.id);
        qCInfo(svlCoreConfig).noquote() << "Audio routing config:" << routing.buses.size() << "buses over"
                                        << routing.devices.size() << "devices (routable for this run):"
                                        << quotedList(names);
    }

    m_audioBridge = m_showDomain->make<engine::AudioBridge>(
        routing, engineOptions(m_audioEndpoints.get(), m_options.backendFactory, m_options.wallClock));
    // Both before the start is asked for, so no outcome is missed.
    connect(m_audioBridge, &engine::AudioBridge::faultOccurred, this,
            [](const engine::EngineFault &fault) { logEngineFault(QStringLiteral("audio"), fault); });
    connect(m_audioBridge, &engine::AudioBridge::startFinished, this, &InitSequence::onEngineStartResult);

    owner::post(m_audioBridge, [mode = m_audioConfig.clockReferenceMode(),
                                deviceId = m_audioConfig.clockReferenceDeviceId()](engine::AudioBridge &bridge) {
        bridge.setClockReferencePolicy(mode, deviceId);
        bridge.startAsync();
    });
}

void InitSequence::onEngineStartResult(bool ok)
{
    if (m_engineStartHandled)
        return;
    m_engineStartHandled = true;
    if (!ok) {
        qCCritical(svlCoreConfig) << "Failed to start the audio engine";
        // The engine keeps the media clock running on its silent device, so
        // timed content moves on; only the sound is missing.
        qCWarning(hvxAvCadence) << "Audio engine did not start (configured buses:" << m_engineBusCount
                                << ") — no audio device plays; the media timebase runs on the internal clock";
    }
    leaveStep(StartupStep::Engine, &InitSequence::backendInitialized);
}

void InitSequence::audioStep()
{
    beginStep(StartupStep::Audio);
    m_audioManager = new AudioManager(m_audioBridge, &m_audioConfig, this);

    // The configuration knows the present devices from the start, and
    // follows every change the manager notices.
    const auto presentDevices = [this] { m_audioConfig.setPresentDeviceIds(m_audioManager->deviceIds()); };
    connect(m_audioManager, &AudioManager::devicesChanged, this, presentDevices);
    presentDevices();
    // The found-hardware view follows devicesChanged once the outputs
    // screens exist.

    AudioConfigForeign::s_instance = &m_audioConfig;
    AudioManagerForeign::s_instance = m_audioManager;
    leaveStep(StartupStep::Audio, &InitSequence::audioInitialized);
}

void InitSequence::videoStep()
{
    beginStep(StartupStep::Video);

    // 2. The device event thread.
    m_deviceThread = std::make_unique<devices::EventThread>();
    m_deviceThread->setErrorHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            qWarning() << "devices event thread:" << e.what();
        } catch (...) {
            qWarning() << "devices event thread: unknown exception";
        }
    });
    // 3. The screens, and the display outputs as the screens are.
    m_canvasMonitor = new engine::CanvasMonitor(*m_deviceThread, this);
    connect(m_canvasMonitor, &engine::CanvasMonitor::screensChanged, this, &InitSequence::refreshDisplayOutputs);
    refreshDisplayOutputs();

    // 4. The video engine on the facade's media clock; a source's own sound
    //    goes to the facade's external rings for that source. The facade
    //    outlives the engine (teardown 26 before 28).
    m_videoEngine = new engine::VideoEngine(m_audioBridge ? &m_audioBridge->clockService() : nullptr);
    m_videoEngine->setExternalAudioProvider([bridge = m_audioBridge](const QString &audioSourceId) {
        engine::VideoEngine::ExternalAudioRings rings;
        rings.channels = 2;
        if (bridge) {
            rings.rings = bridge->externalSourceRings(audioSourceId);
            rings.sampleRate = bridge->externalSourceSampleRate(audioSourceId);
        }
        return rings;
    });

    // 5. The output registry; stand-ins until the outputs screens' view
    //    models exist. The renderer type for the user interface.
    PhysicalOutputRegistryForeign::s_instance = &m_physicalOutputs;
    PatchViewModelForeign::s_instance = &m_standIns->patch;
    FoundHardwareViewModelForeign::s_instance = &m_standIns->foundHardware;
    VenueListViewModelForeign::s_instance = &m_standIns->venues;
    // Once per process: a later composition root (a restart in tests) finds
    // the type in place.
    static const int canvasRendererType = qmlRegisterType<CanvasRenderer>("App.Video", 1, 0, "CanvasRenderer");
    Q_UNUSED(canvasRendererType);

    // 7. The canvas manager over the video engine.
    m_canvasManager = new CanvasManager(&m_canvasConfig, m_videoEngine, m_canvasMonitor, &m_physicalOutputs, this);
    m_canvasManager->setOutputLeadSource(&m_physicalOutputs);
    m_canvasManager->setWindowedProbe(
        [registry = &m_physicalOutputs](const QString &outputId) { return registry->windowed(outputId); });
    connect(&m_physicalOutputs, &PhysicalOutputRegistry::windowedChanged, m_canvasManager,
            &CanvasManager::refreshPresentation);
    connect(&m_physicalOutputs, &PhysicalOutputRegistry::syncGroupLeadsChanged, m_canvasManager,
            &CanvasManager::refreshProductionLeads);
    // 8. The leg runtime, pulling program pictures from the canvas manager
    //    and sound from the facade's endpoints, on the facade's media clock.
    if (m_audioBridge) {
        m_legRuntime = new LegRuntimeManager(m_audioBridge->clockService(), m_canvasManager,
                                             &m_audioBridge->endpointHost(), this);
        m_services.legRuntime = m_legRuntime;
    } else {
        qCWarning(svlCoreConfig) << "No media timebase available; the leg runtime will not be constructed, so no "
                                    "pull-driven output will run";
    }

    // 14. Every canvas fault is a critical line.
    connect(m_videoEngine, &engine::VideoEngine::canvasFaultOccurred, this,
            [](const QString &canvasId, const QString &message) {
                engine::EngineFault fault;
                fault.component = canvasId;
                fault.message = message;
                fault.kind = engine::EngineFault::Generic;
                fault.warning = false;
                logEngineFault(QStringLiteral("video"), fault);
            });

    // 15. The switchboard publishes through the canvas content.
    const clk::ClockService *mediaClock = m_audioBridge ? &m_audioBridge->clockService() : nullptr;
    m_switchboard = new render::CanvasSwitchboard(m_canvasManager->content()->switchboardPublisher(), mediaClock);

    // 16. From here on these three live on the show thread.
    m_showDomain->adoptObject(m_videoEngine);
    m_canvasContent = m_canvasManager->releaseContent();
    m_showDomain->adoptObject(m_canvasContent);
    m_showDomain->adoptObject(m_switchboard);

    // 17. The overlay pictures, empty until an overlay renderer paints them.
    m_overlayPictures = std::make_shared<render::OverlayPictures>();
    m_canvasManager->setOverlayPictures(m_overlayPictures);

    // 18. The show, made on the show thread, drives the canvases through the
    //     switchboard. Without an overlay renderer it has no overlay source.
    show::Show::Deps deps;
    deps.video = m_videoEngine;
    deps.audio = m_audioBridge;
    deps.output = m_switchboard;
    deps.clockService = mediaClock;
    m_show = m_showDomain->make<show::Show>(deps);
    m_canvasManager->setSwitchboard(m_switchboard);

    // 19. Spans of a source that played out close as finished, on the show
    //     thread where both live.
    connect(m_show, &show::Show::sourcePlaybackEnded, m_canvasContent, [content = m_canvasContent](const QString &id) {
        content->flushSourceSpans(id, timeline::SpanEnd::Finished);
    });

    // 20. The show asks the canvas manager for sections and transitions; it
    //     answers from its own locked copy, on any thread. The show goes
    //     before the canvas manager (teardown 18 before 25).
    owner::call(m_show, [manager = m_canvasManager](show::Show &show) {
        show.setSectionResolver([manager](const QString &canvasId) { return manager->addressableSections(canvasId); });
        show.setTransitionResolver(
            [manager](const ctl::OutputId &output) { return manager->publishedTransition(output); });
    });

    // 21. Geometry changes reach the show's outputs on its thread; vanished
    //     zones are reported here.
    connect(m_canvasManager, &CanvasManager::canvasGeometryChanged, m_show, [show = m_show] { show->refreshOutputs(); });
    connect(m_show, &show::Show::unresolvedZone, this, &InitSequence::checkUnresolvedZone);

    // 22.
    if (m_outputActivity)
        m_outputActivity->attachTo(m_show);

    // 23.
    SurfaceConfigForeign::s_instance = &m_surfaceConfig;
    CanvasConfigForeign::s_instance = &m_canvasConfig;
    CanvasManagerForeign::s_instance = m_canvasManager;
    // A stand-in until the stream strip exists.
    StreamStripForeign::s_instance = &m_standIns->streamStrip;

    leaveStep(StartupStep::Video, &InitSequence::videoInitialized);
}

void InitSequence::hotButtonsStep()
{
    beginStep(StartupStep::HotButtons);

    // The pages load from the configuration in the constructor.
    m_pageManager = new PageManager(&m_hotButtonConfig, this);
    m_hotButtonManager =
        new HotButtonManager(&m_hotButtonConfig, m_audioManager, m_show, m_pageManager, m_playbackBus, this);
    // Posts made so far ran at once; from here on they queue to the show
    // thread, which also destroys the core at the end.
    m_showDomain->adoptObject(m_hotButtonManager->core());

    // Here, once the controller configuration exists: removed pages follow
    // into the controller bindings.

    // Until the canvas configuration exists no canvas has a name of its own
    // and every canvas counts as enabled.
    m_hotButtonManager->setCanvasNameResolver([](const QString &canvasId) { return canvasId; });

    // Here, once their owners exist: the removal signals of the canvas and
    // stream configurations, and the usage index's provider.

    m_hotButtonManager->observeWorkService(m_libraryWork);
    // 9. A canvas nobody configured passes; a configured one only while it is
    //    enabled. The configuration outlives the manager (member 29).
    m_hotButtonManager->setCanvasFilter([canvases = &m_canvasConfig](const QString &canvasId) {
        const CanvasData *canvas = canvases->canvasById(canvasId);
        return !canvas || canvas->enabled();
    });

    // 10. The sections a source addresses, on the show thread where the core
    //     and the canvas content live.
    if (m_canvasManager && m_canvasContent) {
        connect(m_hotButtonManager->core(), &HotButtonShowCore::sectionAddressingDeclared, m_canvasContent,
                &CanvasContent::setSectionAddressed);
    }

    if (GpuHealth *health = GpuHealth::instance())
        connect(m_hotButtonManager, &HotButtonManager::videoStartRequested, health, &GpuHealth::noteVideoStarting);

    // Here, once it exists: the hot-button table model.

    HotButtonConfigForeign::s_instance = &m_hotButtonConfig;
    PageManagerForeign::s_instance = m_pageManager;
    HotButtonManagerForeign::s_instance = m_hotButtonManager;

    // Here, once it exists: the import service's wiring; until then the
    // import's stand-in is published.
    SvlImportForeign::s_instance = &m_standIns->svlImport;

    leaveStep(StartupStep::HotButtons, &InitSequence::slotsInitialized);
}

void InitSequence::sequencesStep()
{
    beginStep(StartupStep::Sequences);

    // Here, once they exist: the sequence and perimeter managers, with the
    // overlay configuration and manager. Until then their stand-ins are
    // published.
    SequenceManagerForeign::s_instance = &m_standIns->sequenceManager;
    PerimeterManagerForeign::s_instance = &m_standIns->perimeterManager;
    OverlayConfigForeign::s_instance = &m_standIns->overlayConfig;
    OverlayManagerForeign::s_instance = &m_standIns->overlayManager;

    // Audio spans need only the show: proof of play hears what reached a
    // device whether or not pictures are made.
    show_reports::connectAudioSpans(m_show, m_hotButtonManager);
    // 7. What the canvases really presented, once pictures are made; the
    //    sequence and perimeter cores join with their managers.
    if (m_canvasManager && m_videoEngine) {
        show_reports::connectVideoReports(this, m_canvasContent, m_videoEngine->clockService(), m_show,
                                          m_hotButtonManager);
    }

    leaveStep(StartupStep::Sequences, &InitSequence::sequencesInitialized);
}

void InitSequence::controllersStep()
{
    beginStep(StartupStep::Controllers);
    // 13. Base content; the stream wiring joins with the live inputs.
    wireBaseContent();
    // Stand-ins until the control manager and its configuration exist.
    ControlConfigForeign::s_instance = &m_standIns->controlConfig;
    ControlRuntimeForeign::s_instance = &m_standIns->controlRuntime;
    // Without a control manager there is no controller to wait for.
    leaveStep(StartupStep::Controllers, &InitSequence::keyboardInitialized);
}

void InitSequence::wireBaseContent()
{
    if (!m_show)
        return;
    // 1. The clock base content measures stream hold times on.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();

    // 2. The controller, its core handed to the show thread.
    BaseContentController::Deps deps;
    deps.canvasConfig = &m_canvasConfig;
    deps.show = m_show;
    QPointer<MediaLibraryManager> library = m_mediaLibrary;
    deps.mediaUrl = [library](const QString &mediaId) {
        if (!library)
            return QString();
        const QString path = library->resolveMediaPath(mediaId);
        return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
    };
    deps.nowMs = [started] { return started->elapsed(); };
    m_baseContent = new BaseContentController(deps, this);
    m_showDomain->adoptObject(m_baseContent->core());

    // 3. Hot buttons that fade others; sequences join with their manager.
    show_reports::connectStarterFades(m_baseContent->core(), m_hotButtonManager ? m_hotButtonManager->core() : nullptr);

    // 4. Media changes resolve the canvases' idle media again.
    if (m_mediaLibrary) {
        connect(m_mediaLibrary, &MediaLibraryManager::mediaUpdated, m_baseContent, &BaseContentController::mediaChanged);
        connect(m_mediaLibrary, &MediaLibraryManager::mediaRemoved, m_baseContent, &BaseContentController::mediaChanged);
    }
    // 5. A deleted bus leaves every canvas's idle sound.
    connect(&m_audioConfig, &AudioConfigManager::busRemoved, m_baseContent, &BaseContentController::dropBus);
    // 6. Where-used answers for buses.
    m_usageIndex->addProvider(m_baseContent);
}

void InitSequence::finalAction()
{
    m_stepBoundTimer.stop();
    initSetupFlow();
    qCInfo(svlCoreConfig) << "Initialization complete";
    emit initReady();
}

void InitSequence::afterVenueReload()
{
    // 1. The new venue's audio device outputs are present as the devices are.
    if (m_audioManager)
        m_audioConfig.setPresentDeviceIds(m_audioManager->deviceIds());
    // 2. Display outputs.
    if (m_canvasMonitor)
        refreshDisplayOutputs();
    // 3. NDI presence.
}

void InitSequence::checkUnresolvedZone(const ctl::OutputId &zone) const
{
    if (!svlCoreConfig().isWarningEnabled())
        return;
    const QString canvasId = QString::fromStdString(zone.canvasId());
    const CanvasData *canvas = m_canvasConfig.canvasById(canvasId);
    const QString canvasName = canvas ? canvas->name() : QStringLiteral("<unknown>");
    QString section;
    if (zone.kind == ctl::OutputId::Zone) {
        const QString id = QString::fromStdString(zone.id);
        const qsizetype hash = id.lastIndexOf(QLatin1Char('#'));
        if (hash >= 0)
            section = id.mid(hash + 1);
    }
    qCWarning(svlCoreConfig) << "Output claim addresses nothing: zone" << section << "on canvas" << canvasName
                             << canvasId << "-- the section no longer exists on this surface";
}

void InitSequence::initSetupFlow()
{
    // The setup flow's view models and their callbacks are wired here once
    // the setup flow exists. Until then the setup window finishes setup
    // itself through the start-up manager.
}
