// The page list the user interface shows: stored pages completed up to the
// grid's page count, display names, moving and removing pages.

#include "modules/hotbuttons/models/PageData.h"
#include "modules/hotbuttons/runtime/PageManager.h"

#include "HotButtonTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace hotbutton_test;

class PageManagerTest : public HotButtonStoreTest
{
protected:
    void storePages(const QString &values)
    {
        run(arena(), QStringLiteral("DELETE FROM hot_button_page"));
        run(arena(), QStringLiteral("INSERT INTO hot_button_page(id, position, name, visible) VALUES ") + values);
    }

    // "id:name" per page in display order.
    static QStringList listed(const PageManager &manager)
    {
        QStringList pages;
        for (const PageData *page : manager.pages())
            pages << QStringLiteral("%1:%2").arg(page->id()).arg(page->name());
        return pages;
    }

    QStringList storedPages()
    {
        return rows(arena(), QStringLiteral("SELECT id, position, name FROM hot_button_page ORDER BY id"));
    }
};

TEST_F(PageManagerTest, StoredPagesAreCompletedUpToThePageCount)
{
    const struct
    {
        const char *name;
        int count;
        QString stored;
        QStringList listed;
    } cases[] = {
        {"a missing page is made", 3, QStringLiteral("(1, 1, 'One', 1), (3, 3, 'Three', 1)"),
         {QStringLiteral("1:One"), QStringLiteral("2:Page 2"), QStringLiteral("3:Three")}},
        {"a page beyond the count is left out", 4, QStringLiteral("(1, 9, 'One', 1), (5, 1, 'Five', 1)"),
         {QStringLiteral("2:Page 2"), QStringLiteral("3:Page 3"), QStringLiteral("4:Page 4"), QStringLiteral("1:One")}},
        {"no pages at all", 0, QStringLiteral("(1, 1, 'One', 1)"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storePages(c.stored);
        config.setLayer(c.count);
        PageManager manager(&config);
        EXPECT_EQ(listed(manager), c.listed);
        QStringList ids;
        for (int n = 1; n <= c.count; ++n)
            ids << QStringLiteral("page-%1").arg(n);
        EXPECT_EQ(manager.loadedPageIds(), ids);
    }
}

TEST_F(PageManagerTest, ABlankNameShowsTheDisplayPosition)
{
    storePages(QStringLiteral("(1, 2, 'One', 1), (2, 3, 'Two', 1), (3, 1, '   ', 1)"));
    config.setLayer(3);
    PageManager manager(&config);
    EXPECT_EQ(manager.displayName(3), QStringLiteral("Page 1"));
    EXPECT_EQ(manager.displayName(2), QStringLiteral("Two"));
    EXPECT_EQ(manager.displayName(9), QStringLiteral("Page 9"));
}

TEST_F(PageManagerTest, MovingRenumbersTheOrderAndSaves)
{
    storePages(QStringLiteral("(1, 1, 'A', 1), (2, 2, 'B', 1), (3, 3, 'C', 1)"));
    config.setLayer(3);
    PageManager manager(&config);
    QSignalSpy loaded(&manager, &PageManager::pagesLoaded);

    manager.movePage(1, 1);
    manager.movePage(0, 3);
    manager.movePage(-1, 0);
    EXPECT_EQ(loaded.count(), 0);

    manager.movePage(0, 2);
    EXPECT_EQ(listed(manager), (QStringList{QStringLiteral("2:B"), QStringLiteral("3:C"), QStringLiteral("1:A")}));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(storedPages(), (QStringList{QStringLiteral("1|3|A"), QStringLiteral("2|1|B"), QStringLiteral("3|2|C")}));
    // The count reloads from the store in the new order.
    config.setLayer(3);
    EXPECT_EQ(listed(manager), (QStringList{QStringLiteral("2:B"), QStringLiteral("3:C"), QStringLiteral("1:A")}));

    manager.resetPageOrder();
    EXPECT_EQ(listed(manager), (QStringList{QStringLiteral("1:A"), QStringLiteral("2:B"), QStringLiteral("3:C")}));
    EXPECT_EQ(storedPages(), (QStringList{QStringLiteral("1|1|A"), QStringLiteral("2|2|B"), QStringLiteral("3|3|C")}));
}

TEST_F(PageManagerTest, RemovingAPageLowersTheCountAndMovesTheLaterSlots)
{
    storePages(QStringLiteral("(1, 1, 'A', 1), (2, 2, 'B', 1), (3, 3, 'C', 1)"));
    config.setLayer(3);
    run(arena(), QStringLiteral("INSERT INTO hot_button(slot_id, label) VALUES (30, 'on B'), (55, 'on C')"));
    PageManager manager(&config);
    QSignalSpy removed(&manager, &PageManager::pageRemoved);

    ASSERT_TRUE(manager.removePage(2));
    EXPECT_EQ(config.layer(), 2);
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT page_count FROM hot_button_grid")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(listed(manager), (QStringList{QStringLiteral("1:A"), QStringLiteral("2:C")}));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT slot_id, label FROM hot_button")),
              QStringList{QStringLiteral("30|on C")});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first(), (QVariantList{2, 25}));
}

TEST_F(PageManagerTest, RemovalIsRefusedForPagesThatCannotGo)
{
    const struct
    {
        const char *name;
        int count;
        int page;
    } cases[] = {{"page 0", 3, 0}, {"beyond the count", 3, 4}, {"the only page", 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        config.setLayer(c.count);
        PageManager manager(&config);
        const QStringList before = storedPages();
        QSignalSpy removed(&manager, &PageManager::pageRemoved);
        EXPECT_FALSE(manager.removePage(c.page));
        EXPECT_EQ(config.layer(), c.count);
        EXPECT_EQ(storedPages(), before);
        EXPECT_EQ(removed.count(), 0);
    }
    // Nor without stores, where nothing could be saved.
    HotButtonConfigManager storeless;
    storeless.setLayer(3);
    PageManager manager(&storeless);
    EXPECT_EQ(manager.pages().size(), 3);
    EXPECT_FALSE(manager.removePage(2));
}

} // namespace
