// A button's triggers: their JSON form and the ordered list the editor
// changes.

#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/models/HotButtonTrigger.h"

#include "HotButtonTestSupport.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace hotbutton_test;

TEST(HotButtonTrigger, FirePointsOutsideTheThreeMomentsReadAsOnPress)
{
    const struct
    {
        const char *json;
        HotButtonTrigger::FireAt fireAt;
    } cases[] = {
        {R"({"fireAt": 3})", HotButtonTrigger::OnPress},
        {R"({"fireAt": -1})", HotButtonTrigger::OnPress},
        {R"({"fireAt": 1})", HotButtonTrigger::OnMediaEnd},
        {R"({"fireAt": 2})", HotButtonTrigger::OnStop},
        {R"({"fireAt": "2"})", HotButtonTrigger::OnPress},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const HotButtonTrigger trigger = HotButtonTrigger::fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(trigger.fireAt, c.fireAt);
        EXPECT_TRUE(trigger.params.isEmpty());
    }
    HotButtonTrigger trigger;
    trigger.id = QStringLiteral("t");
    trigger.fireAt = HotButtonTrigger::OnStop;
    trigger.actionId = QStringLiteral("MuteBus");
    trigger.params = {{QStringLiteral("busId"), QStringLiteral("b1")}};
    EXPECT_EQ(HotButtonTrigger::fromJson(trigger.toJson()), trigger);
}

class TriggerListTest : public ::testing::Test
{
protected:
    // Each trigger's action names it, so the order is easy to read.
    QString add(const char *name, int fireAt)
    {
        const QString id = data.addTrigger(fireAt);
        data.setTriggerAction(id, QString::fromLatin1(name));
        return id;
    }
    QStringList order() const
    {
        QStringList names;
        for (const HotButtonTrigger &trigger : data.triggers())
            names << trigger.actionId;
        return names;
    }

    HotButtonData data{nullptr, 1, nullptr};
};

TEST_F(TriggerListTest, AddingClampsTheFirePointAndGivesANewId)
{
    const QString late = data.addTrigger(7);
    const QString early = data.addTrigger(-4);
    ASSERT_EQ(data.triggers().size(), 2);
    EXPECT_EQ(data.triggers().at(0).fireAt, HotButtonTrigger::OnStop);
    EXPECT_EQ(data.triggers().at(1).fireAt, HotButtonTrigger::OnPress);
    EXPECT_NE(late, early);
    EXPECT_EQ(late.size(), 36);
    EXPECT_TRUE(data.hasTriggers());
    EXPECT_TRUE(data.triggersOnly());
    EXPECT_EQ(data.triggersAt(HotButtonTrigger::OnStop).size(), 1);
}

TEST_F(TriggerListTest, MovingPassesOnlyTriggersOfTheSameMoment)
{
    const QString a = add("A", HotButtonTrigger::OnPress);
    add("B", HotButtonTrigger::OnStop);
    add("C", HotButtonTrigger::OnPress);
    const QString d = add("D", HotButtonTrigger::OnPress);
    QSignalSpy changed(&data, &HotButtonData::triggersChanged);

    data.moveTrigger(a, 2);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("A")}));
    data.moveTrigger(d, -1);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(changed.count(), 2);

    // Nowhere to go, no distance, or no such trigger: nothing at all.
    data.moveTrigger(a, 1);
    data.moveTrigger(a, 0);
    data.moveTrigger(QStringLiteral("nobody"), -1);
    EXPECT_EQ(changed.count(), 2);
    // A large distance stops at the last trigger of the moment.
    data.moveTrigger(d, 10);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("D")}));
}

TEST_F(TriggerListTest, ChangingTheMomentMovesTheTriggerToTheEnd)
{
    const QString a = add("A", HotButtonTrigger::OnPress);
    add("B", HotButtonTrigger::OnStop);
    QSignalSpy changed(&data, &HotButtonData::triggersChanged);
    data.setTriggerFireAt(a, 0);
    EXPECT_EQ(changed.count(), 0);
    data.setTriggerFireAt(a, 9);
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(data.triggers().last().fireAt, HotButtonTrigger::OnStop);
    EXPECT_EQ(data.triggers().last().id, a);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TriggerListTest, ANewActionClearsTheParameters)
{
    const QString a = add("ShowStart", HotButtonTrigger::OnPress);
    const QVariantMap params{{QStringLiteral("showId"), QStringLiteral("s1")}};
    data.setTriggerParams(a, params);
    QSignalSpy changed(&data, &HotButtonData::triggersChanged);
    data.setTriggerAction(a, QStringLiteral("ShowStart"));
    data.setTriggerParams(a, params);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(data.triggers().first().params, params);
    data.setTriggerAction(a, QStringLiteral("ShowStop"));
    EXPECT_TRUE(data.triggers().first().params.isEmpty());
    EXPECT_EQ(changed.count(), 1);

    // An equal list is no change; removing an unknown id neither.
    data.setTriggers(data.triggers());
    data.removeTrigger(QStringLiteral("nobody"));
    EXPECT_EQ(changed.count(), 1);
    data.removeTrigger(a);
    EXPECT_FALSE(data.hasTriggers());
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
