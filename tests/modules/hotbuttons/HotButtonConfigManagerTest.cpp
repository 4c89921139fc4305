// The grid configuration (its stored form, its signals, slot numbering) and
// the page record.

#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/PageData.h"

#include "HotButtonTestSupport.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace hotbutton_test;

struct GridValues
{
    int columns, rows, pages;
    unsigned int fadeMs;
    int timeSize;
    bool pauseButton;
    friend bool operator==(const GridValues &, const GridValues &) = default;
};

void PrintTo(const GridValues &v, std::ostream *os)
{
    *os << v.columns << "x" << v.rows << " pages " << v.pages << " fade " << v.fadeMs << " time " << v.timeSize
        << " pause " << v.pauseButton;
}

GridValues valuesOf(const HotButtonConfigManager &config)
{
    return {config.horizontalSlots(), config.verticalSlots(), config.layer(), config.fade(), config.timeSize(),
            config.showPauseButton()};
}

class GridLoadTest : public HotButtonStoreTest
{
protected:
    QStringList emitted;

    void watch()
    {
        const auto record = [this](const char *name, auto signal) {
            QObject::connect(&config, signal, &config, [this, name] { emitted << QLatin1String(name); });
        };
        record("horizontalSlots", &HotButtonConfigManager::horizontalSlotsChanged);
        record("verticalSlots", &HotButtonConfigManager::verticalSlotsChanged);
        record("layer", &HotButtonConfigManager::layerChanged);
        record("timeSize", &HotButtonConfigManager::timeSizeChanged);
        record("fade", &HotButtonConfigManager::fadeChanged);
        record("showPauseButton", &HotButtonConfigManager::showPauseButtonChanged);
    }
};

TEST_F(GridLoadTest, WithoutAStoredGridNothingChangesOrIsAnnounced)
{
    run(arena(), QStringLiteral("DELETE FROM hot_button_grid"));
    watch();
    config.loadFromStores(stores);
    EXPECT_EQ(valuesOf(config), (GridValues{5, 5, 1, 1000, 14, false}));
    EXPECT_TRUE(emitted.isEmpty()) << qPrintable(emitted.join(QLatin1Char(',')));
}

TEST_F(GridLoadTest, StoredGridIsTakenWholeAndAnnouncedInLoadOrder)
{
    run(arena(), QStringLiteral("UPDATE hot_button_grid SET columns = 4, rows = 3, page_count = 2, fade_ms = 250, "
                                "time_size = 0, pause_button = 1"));
    watch();
    config.loadFromStores(stores);
    EXPECT_EQ(valuesOf(config), (GridValues{4, 3, 2, 250, 0, true}));
    EXPECT_EQ(emitted, (QStringList{QStringLiteral("horizontalSlots"), QStringLiteral("verticalSlots"),
                                    QStringLiteral("layer"), QStringLiteral("fade"), QStringLiteral("timeSize"),
                                    QStringLiteral("showPauseButton")}));

    // A grid form from elsewhere may lack keys.
    config.setFromJson(QJsonDocument::fromJson(R"({"horizontalSlots": 6, "layer": 3})").object());
    EXPECT_EQ(valuesOf(config), (GridValues{6, 5, 3, 800, 10, false}));
}

TEST_F(GridLoadTest, SavingWritesTheOneGridRowAndSettersNeverSave)
{
    config.setHorizontalSlots(8);
    config.setFade(0);
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT columns, fade_ms FROM hot_button_grid")),
              QStringList{QStringLiteral("5|800")});
    config.save();
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT * FROM hot_button_grid")),
              QStringList{QStringLiteral("1|8|5|1|0|14|0")});
}

TEST(HotButtonConfigManager, SettersStoreAnyValueAndAlwaysAnnounce)
{
    HotButtonConfigManager config;
    const struct
    {
        const char *name;
        void (*set)(HotButtonConfigManager &);
        void (HotButtonConfigManager::*signal)();
    } cases[] = {
        {"columns", [](HotButtonConfigManager &c) { c.setHorizontalSlots(c.horizontalSlots()); },
         &HotButtonConfigManager::horizontalSlotsChanged},
        {"rows", [](HotButtonConfigManager &c) { c.setVerticalSlots(c.verticalSlots()); },
         &HotButtonConfigManager::verticalSlotsChanged},
        {"pages", [](HotButtonConfigManager &c) { c.setLayer(c.layer()); }, &HotButtonConfigManager::layerChanged},
        {"time size", [](HotButtonConfigManager &c) { c.setTimeSize(c.timeSize()); },
         &HotButtonConfigManager::timeSizeChanged},
        {"fade", [](HotButtonConfigManager &c) { c.setFade(int(c.fade())); }, &HotButtonConfigManager::fadeChanged},
        {"pause button", [](HotButtonConfigManager &c) { c.setShowPauseButton(c.showPauseButton()); },
         &HotButtonConfigManager::showPauseButtonChanged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&config, c.signal);
        c.set(config);
        EXPECT_EQ(spy.count(), 1);
    }
    // No range is enforced here: the settings pane keeps values sensible.
    config.setHorizontalSlots(-3);
    config.setTimeSize(500);
    EXPECT_EQ(config.horizontalSlots(), -3);
    EXPECT_EQ(config.timeSize(), 500);
}

TEST(HotButtonConfigManager, SlotsAreNumberedAcrossPagesRowByRow)
{
    HotButtonConfigManager config;
    config.setHorizontalSlots(4);
    config.setVerticalSlots(3);
    EXPECT_EQ(config.slotId(1, 2, 1), 17);
    EXPECT_EQ(config.slotId(0, 1, 1), 1);
    EXPECT_EQ(config.slotId(0, 3, 4), 12);
    EXPECT_EQ(config.pageSlots(2), std::make_pair(13, 24));
    EXPECT_EQ(config.pageSlots(1), std::make_pair(1, 12));
}

TEST(PageData, JsonFillsItsDefaultsFromTheId)
{
    const struct
    {
        const char *json;
        int id;
        const char *name;
        bool visible;
        int order;
    } cases[] = {
        {R"({"id": 3})", 3, "Page 3", true, 3},
        {R"({})", 0, "Page 0", true, 0},
        {R"({"id": 2, "name": "", "visible": false, "order": 5})", 2, "", false, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonObject json = QJsonDocument::fromJson(c.json).object();
        const std::unique_ptr<PageData> page(PageData::fromJson(json, nullptr));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->id(), c.id);
        EXPECT_EQ(page->name(), QString::fromUtf8(c.name));
        EXPECT_EQ(page->visible(), c.visible);
        EXPECT_EQ(page->order(), c.order);
        const QJsonObject written = page->toJson();
        EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("order"),
                                               QStringLiteral("visible")}));
        EXPECT_EQ(std::unique_ptr<PageData>(PageData::fromJson(written, nullptr))->toJson(), written);
    }
}

TEST(PageData, SettersAnnounceOnlyChanges)
{
    PageData page(2, QStringLiteral("Two"), true, nullptr);
    QSignalSpy name(&page, &PageData::nameChanged);
    QSignalSpy visible(&page, &PageData::visibleChanged);
    QSignalSpy order(&page, &PageData::orderChanged);
    page.setName(QStringLiteral("Two"));
    page.setVisible(true);
    page.setOrder(2);
    EXPECT_EQ(name.count() + visible.count() + order.count(), 0);
    page.setName(QStringLiteral("Second"));
    page.setVisible(false);
    page.setOrder(1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(visible.count(), 1);
    EXPECT_EQ(order.count(), 1);
}

} // namespace
