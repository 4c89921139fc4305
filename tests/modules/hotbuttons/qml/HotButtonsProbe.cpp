#include "tests/modules/hotbuttons/qml/HotButtonsProbe.h"

#include "modules/audio/config/AudioConfigForeign.h"
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/SectionRoles.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/playback/SourceTiming.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/hotbuttons/config/HotButtonConfigForeign.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/HotButtonManagerForeign.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/hotbuttons/runtime/PageManagerForeign.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/MediaLibraryManagerForeign.h"
#include "modules/storebootstrap/StoreSession.h"
#include "src/appcore/ConfigForeign.h"
#include "tests/engine/show/ShowTestSupport.h"
#include "tests/modules/hotbuttons/runtime/ToneWav.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>

namespace hotbuttons_ui_test {

RecordingHotButton::RecordingHotButton(HotButtonData *data, QObject *parent)
    : HotButton(data, nullptr, 800, parent)
{
}

void RecordingHotButton::trigger()
{
    m_calls << QStringLiteral("trigger");
    emit callsChanged();
}

void RecordingHotButton::triggerPause()
{
    m_calls << QStringLiteral("triggerPause");
    emit callsChanged();
}

void RecordingHotButton::setFakeBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit fakeBusyChanged();
}

void RecordingHotButton::setFakeFading(bool fading)
{
    if (fading == m_fading)
        return;
    m_fading = fading;
    emit fakeFadingChanged();
}

namespace {

class NoSectionRoles : public SectionRoles
{
public:
    QString roleOf(const QString &, const QString &) const override { return {}; }
    QString sectionOf(const QString &, const QString &) const override { return {}; }
    bool isConflicted(const QString &, const QString &) const override { return false; }
};

QMimeData *filesMime(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

QPoint windowPoint(QQuickItem *item, qreal x, qreal y)
{
    return item->mapToScene(QPointF(x, y)).toPoint();
}

} // namespace

// The hot-button services over one first-start data folder, published as
// the application's singletons while they live.
class Services
{
public:
    Services()
    {
        ConfigManager::setStorageLocationOverride(folder.path());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("hbui_arena"), QStringLiteral("hbui_director"));
        if (!opened.ok)
            qFatal("cannot open the test stores: %s", qPrintable(opened.error));
        stores = opened.stores;
        stores.sectionRoles = &roles;
        config.setStores(&stores);
        config.loadFromStores(stores);
        library.initialize(QDir(folder.path()).filePath(QStringLiteral("arena.db")));
        config.setMediaLibrary(&library);
        audio.setStores(&stores);
        audio.loadFromStores(stores);
        config.setAudioConfig(&audio);
        pages = std::make_unique<PageManager>(&config);
        manager = std::make_unique<HotButtonManager>(&config, nullptr, &show, pages.get(), &bus);

        ConfigForeign::s_instance = &appConfig;
        HotButtonConfigForeign::s_instance = &config;
        PageManagerForeign::s_instance = pages.get();
        HotButtonManagerForeign::s_instance = manager.get();
        MediaLibraryManagerForeign::s_instance = &library;
        AudioConfigForeign::s_instance = &audio;
    }

    ~Services()
    {
        ConfigForeign::s_instance = nullptr;
        HotButtonConfigForeign::s_instance = nullptr;
        PageManagerForeign::s_instance = nullptr;
        HotButtonManagerForeign::s_instance = nullptr;
        MediaLibraryManagerForeign::s_instance = nullptr;
        AudioConfigForeign::s_instance = nullptr;
        manager.reset();
        pages.reset();
        ConfigManager::setStorageLocationOverride(QString());
    }

    QTemporaryDir folder;
    StoreSession session;
    NoSectionRoles roles;
    Stores stores;
    ConfigManager appConfig;
    HotButtonConfigManager config;
    MediaLibraryManager library;
    AudioConfigManager audio;
    showtest::ShowRecorder show;
    PlaybackEventBus bus;
    std::unique_ptr<PageManager> pages;
    std::unique_ptr<HotButtonManager> manager;
};

HotButtonsProbe::HotButtonsProbe(QObject *parent)
    : QObject(parent)
{
}

HotButtonsProbe::~HotButtonsProbe()
{
    uninstallClock();
}

QObject *HotButtonsProbe::recordingButton(int slotId)
{
    auto *data = new HotButtonData(nullptr, slotId, nullptr);
    auto *button = new RecordingHotButton(data, this);
    data->setParent(button);
    return button;
}

void HotButtonsProbe::wheel(QQuickItem *item, qreal x, qreal y, int deltaY, bool inverted)
{
    const QPoint at = windowPoint(item, x, y);
    QWheelEvent event(at, item->window()->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, inverted);
    QCoreApplication::sendEvent(item->window(), &event);
}

bool HotButtonsProbe::dragEnter(QQuickItem *item, qreal x, qreal y, const QStringList &paths)
{
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    QDragEnterEvent enter(windowPoint(item, x, y), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &enter);
    const bool accepted = enter.isAccepted();
    // The window keeps the drag going with a move, as the platform does.
    QDragMoveEvent move(windowPoint(item, x, y), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &move);
    return accepted && move.isAccepted();
}

void HotButtonsProbe::dragLeave(QQuickItem *item)
{
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(item->window(), &leave);
}

bool HotButtonsProbe::drop(QQuickItem *item, qreal x, qreal y, const QStringList &paths)
{
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    QDropEvent event(windowPoint(item, x, y), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &event);
    return event.isAccepted();
}

void HotButtonsProbe::keyPress(QQuickItem *item, int key, int modifiers, bool autoRepeat)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
    QCoreApplication::sendEvent(item->window(), &press);
}

void HotButtonsProbe::installClock()
{
    if (m_clock)
        return;
    m_clock = std::make_unique<SteppedAnimationDriver>();
    m_clock->install();
}

void HotButtonsProbe::stepClock(int ms)
{
    if (m_clock)
        m_clock->step(ms);
}

bool HotButtonsProbe::clockRunning() const
{
    return m_clock && m_clock->isRunning();
}

void HotButtonsProbe::uninstallClock()
{
    if (!m_clock)
        return;
    m_clock->uninstall();
    m_clock.reset();
}

void HotButtonsProbe::openServices()
{
    if (!m_services)
        m_services = std::make_unique<Services>();
}

void HotButtonsProbe::closeServices()
{
    m_services.reset();
}

void HotButtonsProbe::setGrid(int columns, int rows, int pages)
{
    if (!m_services)
        return;
    m_services->config.setHorizontalSlots(columns);
    m_services->config.setVerticalSlots(rows);
    m_services->config.setLayer(pages);
    m_services->config.save();
}

QStringList HotButtonsProbe::importTones(int count)
{
    QStringList ids;
    if (!m_services)
        return ids;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(m_services->folder.path()).filePath(QStringLiteral("tone-%1.wav").arg(i + 1));
        hotbuttontest::writeToneWav(path, 1.0);
        ids << m_services->library.importFile(path);
    }
    return ids;
}

QVariant HotButtonsProbe::storedSetting(const QString &key) const
{
    if (!m_services)
        return {};
    return QSettings(QDir(m_services->folder.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        .value(key);
}

QObject *HotButtonsProbe::runtimeButton(int slotId) const
{
    return m_services ? m_services->manager->hotButtonList(slotId) : nullptr;
}

QString HotButtonsProbe::fillSlot(int slotId)
{
    HotButton *button = m_services ? m_services->manager->hotButtonList(slotId) : nullptr;
    if (!button)
        return {};
    const QString path = QDir(m_services->folder.path()).filePath(QStringLiteral("slot-%1.wav").arg(slotId));
    hotbuttontest::writeToneWav(path, 20.0);
    const QString id = m_services->library.importFile(path);
    button->data()->addSourceFromMedia(id);
    button->data()->save();
    return id;
}

void HotButtonsProbe::playCountdown(int slotId, double remainingSec, double lengthSec)
{
    HotButton *button = m_services ? m_services->manager->hotButtonList(slotId) : nullptr;
    if (!button)
        return;
    const QString key = QStringLiteral("slot_%1").arg(slotId);
    engine::SourceTimingStatus *feed = button->timingFor(key);
    if (!feed) {
        button->beginRun();
        feed = button->addTiming(key, engine::PlaybackClock::Role::Designated, true);
        button->commitTimings();
    }
    button->applyMirror({{QStringLiteral("active"), true}, {QStringLiteral("paused"), false},
                         {QStringLiteral("counter"), 1}});
    engine::SourceTiming timing;
    timing.kind = engine::SourceTiming::Kind::MediaClip;
    timing.lengthNs = std::llround(lengthSec * 1e9);
    timing.positionNs = std::llround((lengthSec - remainingSec) * 1e9);
    timing.state = engine::SourceTiming::Playing;
    timing.passCount = 1;
    feed->update(timing);
}

} // namespace hotbuttons_ui_test
