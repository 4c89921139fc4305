// The settings' page list over the real page manager, configuration and
// hot-button manager: rows, counts and which rows they signal, the page
// operations and what a removal would stop.
#include "modules/hotbuttons/viewmodels/PageListModel.h"

#include "modules/hotbuttons/models/PageData.h"
#include "tests/modules/hotbuttons/viewmodels/ViewModelTestSupport.h"

#include <QSignalSpy>

namespace {

using Roles = PageListModel::Roles;

class PageListTest : public hotbutton_vm_test::ViewModelTest
{
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        config.setLayer(4);
        model.setPages(pages.get());
        model.setConfig(&config);
        model.setHotButtons(manager.get());
    }
    QVariant at(int row, int role) const { return model.data(model.index(row), role); }
    void onAir(int id)
    {
        manager->onCoreState(id, {{"active", true}, {"claims", QStringList{QStringLiteral("slot_%1:a").arg(id)}}});
    }
    // The rows each dataChanged named, for one role.
    static QList<int> rowsFor(const QSignalSpy &spy, int role)
    {
        QList<int> rows;
        for (const QList<QVariant> &args : spy) {
            if (args.at(2).value<QList<int>>().contains(role))
                rows << args.at(0).toModelIndex().row();
        }
        return rows;
    }

    PageListModel model;
};

TEST_F(PageListTest, RowsFollowTheDisplayOrder)
{
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.roleNames().value(Roles::VisibleRole), "pageVisible");
    EXPECT_FALSE(at(0, Roles::CanMoveUpRole).toBool());
    EXPECT_TRUE(at(3, Roles::CanMoveUpRole).toBool());
    EXPECT_FALSE(at(3, Roles::CanMoveDownRole).toBool());
    EXPECT_FALSE(at(4, Roles::PageIdRole).isValid());
    EXPECT_FALSE(at(0, Qt::DisplayRole).isValid());

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.move(1, 1);
    model.moveUp(0);
    model.moveDown(3);
    model.move(0, 4);
    EXPECT_EQ(resets.count(), 0);

    model.move(2, 0);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(at(0, Roles::PageIdRole).toInt(), 3);
    EXPECT_EQ(at(0, Roles::NumberRole).toInt(), 1);
    EXPECT_EQ(at(1, Roles::PageIdRole).toInt(), 1);
    model.resetOrder();
    EXPECT_EQ(at(0, Roles::PageIdRole).toInt(), 1);

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setName(1, QStringLiteral(" Warm-up "));
    model.setPageVisible(2, false);
    EXPECT_EQ(rowsFor(changes, Roles::NameRole), QList<int>{1});
    EXPECT_EQ(rowsFor(changes, Roles::VisibleRole), QList<int>{2});
    PageManager reloaded(&config);
    EXPECT_EQ(reloaded.pages().at(1)->name(), " Warm-up ") << "saved as given";
    EXPECT_FALSE(reloaded.pages().at(2)->visible());
}

TEST_F(PageListTest, AssignedTextsFollowTheGridSize)
{
    PageListModel bare;
    bare.setPages(pages.get());
    EXPECT_EQ(bare.data(bare.index(0), Roles::AssignedCountRole).toString(), "0 of 0 set");

    config.setHorizontalSlots(4);
    config.setVerticalSlots(16);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(at(0, Roles::AssignedCountRole).toString(), "0 of 64 set");
    config.setHorizontalSlots(5);
    EXPECT_EQ(at(0, Roles::AssignedCountRole).toString(), "0 of 80 set");
    EXPECT_EQ(rowsFor(changes, Roles::AssignedCountRole), (QList<int>{0, 1, 2, 3})) << "every total changed";

    changes.clear();
    data(81)->setDesc(QStringLiteral("Set"));
    data(81)->save();
    emit manager->assignmentsChanged();
    EXPECT_EQ(at(1, Roles::AssignedCountRole).toString(), "1 of 80 set");
    EXPECT_EQ(rowsFor(changes, Roles::AssignedCountRole), QList<int>{1});
}

TEST_F(PageListTest, AStartSignalsOnlyItsPage)
{
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    data(14)->setDesc(QStringLiteral("Second page"));
    onAir(14);
    EXPECT_EQ(rowsFor(changes, Roles::PlayingCountRole), QList<int>{1});
    EXPECT_EQ(rowsFor(changes, Roles::OnAirRole), QList<int>{1});
    EXPECT_EQ(at(1, Roles::PlayingCountRole).toInt(), 1);
    EXPECT_TRUE(at(1, Roles::OnAirRole).toBool());
    EXPECT_FALSE(at(0, Roles::OnAirRole).toBool());
}

TEST_F(PageListTest, RemovalSummaryAddingAndRemoving)
{
    data(25)->setDesc(QStringLiteral("Third page"));
    onAir(25);
    const QVariantMap summary = model.removeSummary(1);
    EXPECT_EQ(summary.value("pageId").toInt(), 2);
    EXPECT_EQ(summary.value("buttonCount").toInt(), 0);
    EXPECT_EQ(summary.value("stoppingPages").toStringList(), QStringList{pages->pages().at(2)->name()});
    EXPECT_TRUE(model.removeSummary(2).value("stoppingPages").toStringList().isEmpty()) << "only later pages";
    EXPECT_TRUE(model.removeSummary(9).isEmpty());

    PageListModel unbound;
    EXPECT_FALSE(unbound.addPage());
    unbound.setConfig(&config);
    EXPECT_FALSE(unbound.addPage()) << "without a page manager";

    EXPECT_TRUE(model.addPage());
    EXPECT_EQ(config.layer(), 5);
    EXPECT_EQ(model.rowCount(), 5);

    model.removePage(1);
    EXPECT_EQ(config.layer(), 4);
    EXPECT_EQ(model.rowCount(), 4);

    hotbutton_test::MessageCapture messages;
    PageListModel noManager;
    noManager.setPages(pages.get());
    noManager.removePage(0);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(messages.texts(QtWarningMsg, QStringLiteral("svl.slots.layer")),
              QStringList{"HotButtons ViewModel[PageListModel] removePage refused: no HotButtonManager bound"});
}

} // namespace
