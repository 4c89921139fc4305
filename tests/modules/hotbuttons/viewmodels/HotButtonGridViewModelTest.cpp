// The grid over the real manager, page manager and library: the shown
// page's faces, stepping pages, the playing summary and media imports.
#include "modules/hotbuttons/viewmodels/HotButtonGridViewModel.h"

#include "modules/hotbuttons/models/PageData.h"
#include "modules/hotbuttons/viewmodels/HotButtonFaceViewModel.h"
#include "tests/modules/hotbuttons/viewmodels/ViewModelTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>

namespace {

using hotbutton_test::rows;

class GridTest : public hotbutton_vm_test::ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        grid = std::make_unique<HotButtonGridViewModel>();
        grid->setConfig(&config);
        grid->setHotButtons(manager.get());
        grid->setPageManager(pages.get());
        grid->setLibrary(&library);
    }
    void TearDown() override
    {
        grid.reset();
        ViewModelTest::TearDown();
    }
    QList<int> shownSlots() const
    {
        QList<int> ids;
        for (QObject *face : grid->faces())
            ids << static_cast<HotButtonFaceViewModel *>(face)->slotId();
        return ids;
    }
    HotButtonFaceViewModel *faceAt(int index) const
    {
        return static_cast<HotButtonFaceViewModel *>(grid->faces().at(index));
    }
    // The show core reports the slot on air (or off it).
    void onAir(int id, bool active)
    {
        if (active)
            manager->onCoreState(id, {{"active", true}, {"claims", QStringList{QStringLiteral("slot_%1:a").arg(id)}}});
        else
            manager->onCoreState(id, {{"effect", "stop"}});
    }

    std::unique_ptr<HotButtonGridViewModel> grid;
};

QList<int> range(int from, int to)
{
    QList<int> ids;
    for (int id = from; id <= to; ++id)
        ids << id;
    return ids;
}

TEST_F(GridTest, TheShownPagePublishesItsButtonsAndFaces)
{
    EXPECT_EQ(grid->slotCount(), 12);
    EXPECT_EQ(shownSlots(), range(1, 12));
    ASSERT_EQ(grid->slotButtons().size(), 12);
    EXPECT_EQ(grid->slotButtons().at(0).value<QObject *>(), button(1));
    const QList<QObject *> firstPage = grid->faces();

    QSignalSpy selected(grid.get(), &HotButtonGridViewModel::selectedPageChanged);
    grid->setSelectedPage(1);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(manager->currentPage(), 1);
    EXPECT_EQ(shownSlots(), range(13, 24));
    EXPECT_EQ(grid->slotButtons().at(11).value<QObject *>(), button(24));
    for (QObject *face : firstPage)
        EXPECT_FALSE(static_cast<HotButtonFaceViewModel *>(face)->isActive());

    data(1)->setDesc(QStringLiteral("Changed while hidden"));
    EXPECT_EQ(static_cast<HotButtonFaceViewModel *>(firstPage[0])->label(), "");
    grid->setSelectedPage(0);
    EXPECT_EQ(grid->faces(), firstPage) << "the faces are made once per slot";
    EXPECT_EQ(faceAt(0)->label(), "Changed while hidden") << "switched on, a face recomputes";

    data(3)->setTriggers({{QStringLiteral("t"), HotButtonTrigger::OnPress, QStringLiteral("ToggleStream"), {}}});
    EXPECT_EQ(faceAt(2)->chipText(), "No stream") << "the faces ask the manager about trigger targets";
    EXPECT_EQ(faceAt(2)->chipTone(), "warning");

    grid->setViewVisible(false);
    EXPECT_FALSE(faceAt(3)->isActive());
    grid->setViewVisible(true);
    EXPECT_TRUE(faceAt(3)->isActive());

    config.setVerticalSlots(0);
    EXPECT_EQ(grid->slotCount(), 0);
    EXPECT_TRUE(grid->faces().isEmpty());
    EXPECT_TRUE(grid->slotButtons().isEmpty());
}

TEST_F(GridTest, SteppingSkipsHiddenAndUnloadedPages)
{
    config.setLayer(4);
    // The page manager still lists page 4 while the grid holds three.
    QObject::disconnect(&config, &HotButtonConfigManager::layerChanged, pages.get(), nullptr);
    config.setLayer(3);
    pages->rebuildLoadedPageIds();
    ASSERT_EQ(grid->pageCount(), 4);
    pages->pages().at(1)->setVisible(false);
    EXPECT_FALSE(grid->pages().at(1).toMap().value("visible").toBool());

    const struct
    {
        int direction, page;
    } steps[] = {{1, 2}, {1, 2}, {-1, 0}, {-1, 0}, {5, 2}, {0, 2}, {-5, 0}};
    for (const auto &s : steps) {
        grid->stepPage(s.direction);
        EXPECT_EQ(grid->selectedPage(), s.page) << "step " << s.direction;
    }
}

TEST_F(GridTest, AReloadWithFewerPagesSelectsTheLast)
{
    config.setLayer(4);
    grid->setSelectedPage(3);
    ASSERT_EQ(grid->selectedPage(), 3);
    config.setLayer(2);
    EXPECT_EQ(grid->pageCount(), 2);
    EXPECT_EQ(grid->selectedPage(), 1);
    EXPECT_EQ(shownSlots(), range(13, 24));
}

TEST_F(GridTest, ThePlayingSummaryFollowsTheButtonStartedLast)
{
    grid->setHotButtons(nullptr);
    data(2)->setDesc(QStringLiteral("Two"));
    data(5)->setDesc(QStringLiteral("Five"));
    onAir(2, true);
    onAir(5, true);
    grid->setHotButtons(manager.get());
    EXPECT_EQ(grid->playingCount(), 2);
    EXPECT_EQ(grid->latestLabel(), "Five") << "of two started together the higher slot";

    feed(5);
    report(5, 186.3, 300);
    EXPECT_EQ(grid->latestRemainingText(), "3:07");
    EXPECT_DOUBLE_EQ(grid->latestProgress(), 187.0 / 300);
    EXPECT_DOUBLE_EQ(grid->latestProgressRate(), -1.0 / 300);
    report(5, 180.0, 300, engine::SourceTiming::Paused);
    EXPECT_EQ(grid->latestProgressRate(), 0) << "a paused clock";

    onAir(5, false);
    EXPECT_EQ(grid->playingCount(), 1);
    EXPECT_EQ(grid->latestLabel(), "Two");
    EXPECT_EQ(grid->latestRemainingText(), "");
    onAir(7, true);
    data(7)->setDesc(QString());
    EXPECT_EQ(grid->latestLabel(), "7") << "a button without text by its number";
}

TEST_F(GridTest, DroppedFilesBecomeSourcesOfOneButton)
{
    const QString tone = folder.filePath(QStringLiteral("drop.wav"));
    ASSERT_TRUE(hotbuttontest::writeToneWav(tone, 1.0));
    const QString notes = folder.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not media");
    text.close();
    const QList<QUrl> urls{QUrl::fromLocalFile(tone), QUrl::fromLocalFile(notes)};

    hold(4, true);
    EXPECT_FALSE(grid->importDroppedFiles(button(4), urls)) << "a busy button refuses";
    EXPECT_TRUE(data(4)->sources().isEmpty());
    EXPECT_FALSE(grid->importDroppedFiles(nullptr, urls));
    EXPECT_FALSE(grid->importDroppedFiles(button(3), {QUrl::fromLocalFile(notes)}));

    EXPECT_TRUE(grid->importDroppedFiles(button(3), urls));
    EXPECT_EQ(data(3)->sources().size(), 1);
    const QStringList defaultBus =
        rows(arena(), QStringLiteral("SELECT id FROM bus WHERE name = 'Default Bus'"));
    EXPECT_EQ(data(3)->busIds(), defaultBus) << "a first source of a never-saved slot plays somewhere";

    manager->reloadData();
    EXPECT_EQ(data(3)->sources().size(), 1) << "saved";
}

TEST_F(GridTest, LibraryMediaFillTheEmptyTilesInOrder)
{
    for (int id : range(1, 12)) {
        if (id != 2 && id != 5)
            data(id)->setDesc(QStringLiteral("Taken %1").arg(id));
    }
    const QStringList media{importTone(QStringLiteral("alpha.wav")), importTone(QStringLiteral("bravo.wav")),
                            importTone(QStringLiteral("charlie.wav"))};
    EXPECT_EQ(grid->importMediaIntoEmptySlots(media), 2);
    EXPECT_EQ(data(2)->desc(), "alpha");
    EXPECT_EQ(data(5)->desc(), "bravo");
    EXPECT_EQ(data(2)->sources().size(), 1);
    EXPECT_EQ(data(5)->sources().size(), 1);

    grid->setLibrary(nullptr);
    EXPECT_EQ(grid->importMediaIntoEmptySlots(media), 0);
}

} // namespace
