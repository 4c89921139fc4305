#pragma once

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/playback/PlaybackEventBus.h"
#include "modules/core/playback/SourceTimingStatus.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/library/MediaLibraryManager.h"
#include "tests/engine/show/ShowTestSupport.h"
#include "tests/modules/hotbuttons/HotButtonTestSupport.h"
#include "tests/modules/hotbuttons/runtime/ToneWav.h"

#include <QHash>

#include <cmath>
#include <memory>

namespace hotbutton_vm_test {

using Role = engine::PlaybackClock::Role;
using engine::SourceTiming;

// Two pages of 3 rows × 4 columns over a first-start store with the real
// manager, page manager and a library on the same file; the show is
// recorded, so buttons are driven through their mirror and timing feeds.
class ViewModelTest : public hotbutton_test::HotButtonStoreTest
{
protected:
    void SetUp() override
    {
        HotButtonStoreTest::SetUp();
        ASSERT_TRUE(library.initialize(folder.filePath(QStringLiteral("arena.db"))));
        config.setMediaLibrary(&library);
        audio.setStores(&stores);
        audio.loadFromStores(stores);
        config.setAudioConfig(&audio);
        config.setHorizontalSlots(4);
        config.setVerticalSlots(3);
        config.setLayer(2);
        pages = std::make_unique<PageManager>(&config);
        manager = std::make_unique<HotButtonManager>(&config, nullptr, &show, pages.get(), &bus);
    }
    void TearDown() override
    {
        manager.reset();
        pages.reset();
    }

    HotButton *button(int id) { return manager->hotButtonList(id); }
    HotButtonData *data(int id) { return button(id)->data(); }

    // A real WAV imported into the library; its entry id.
    QString importTone(const QString &name, double seconds = 1.0)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(hotbuttontest::writeToneWav(path, seconds));
        return library.importFile(path);
    }

    // The button's one timing feed, made on first use.
    engine::SourceTimingStatus *feed(int id)
    {
        if (!feeds.contains(id)) {
            feeds.insert(id, button(id)->addTiming(QStringLiteral("slot_%1").arg(id), Role::Designated, true));
            button(id)->commitTimings();
        }
        return feeds.value(id);
    }
    // The feed reports a pass of lengthSec with remainingSec left.
    void report(int id, double remainingSec, double lengthSec, int state = SourceTiming::Playing,
                int passCount = 1, int iteration = 0, SourceTiming::Kind kind = SourceTiming::Kind::MediaClip)
    {
        SourceTiming t;
        t.kind = kind;
        t.lengthNs = std::llround(lengthSec * 1e9);
        t.positionNs = std::llround((lengthSec - remainingSec) * 1e9);
        t.state = state;
        t.passCount = passCount;
        t.iteration = iteration;
        feed(id)->update(t);
    }
    // The mirror the show core sends back.
    void hold(int id, bool active, bool paused = false, int counter = 0)
    {
        button(id)->applyMirror({{"active", active}, {"paused", paused}, {"counter", counter}});
    }

    MediaLibraryManager library;
    AudioConfigManager audio;
    showtest::ShowRecorder show;
    PlaybackEventBus bus;
    std::unique_ptr<PageManager> pages;
    std::unique_ptr<HotButtonManager> manager;
    QHash<int, engine::SourceTimingStatus *> feeds;
};

} // namespace hotbutton_vm_test
