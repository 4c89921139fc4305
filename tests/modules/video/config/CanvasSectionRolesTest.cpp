// Section roles over real canvases and LED surfaces, the stored form of
// targets across venues, and the plays-on lines of the editors.

#include "modules/core/persistence/TargetRows.h"
#include "modules/video/config/PlaysOn.h"
#include "tests/modules/core/persistence/PersistenceTestSupport.h"
#include "tests/modules/video/config/VideoStoreFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace video_test;
using persistence_test::MessageCapture;

class CanvasSectionRolesTest : public VideoStoreFixture
{
protected:
    void SetUp() override
    {
        VideoStoreFixture::SetUp();
        config.loadAll();
        ASSERT_TRUE(registry.upsert(surface(QStringLiteral("S"), {{QStringLiteral("s-left"), 2, QStringLiteral("Left")},
                                                                  {QStringLiteral("s-blank"), 2, QString()},
                                                                  {QStringLiteral("s-left2"), 2, QStringLiteral("Left")},
                                                                  {QStringLiteral("s-spaces"), 2, QStringLiteral("  ")},
                                                                  {QStringLiteral("s-home"), 2, QStringLiteral(" Home ")}})));
        ASSERT_TRUE(registry.upsert(surface(QStringLiteral("T"), {{QStringLiteral("t-left"), 2, QStringLiteral("Left")},
                                                                  {QStringLiteral("t-away"), 2, QStringLiteral("Away")}})));
        ASSERT_TRUE(registry.upsert(surface(QStringLiteral("U"), {{QStringLiteral("u-far"), 2, QStringLiteral("Far")}})));
        ASSERT_TRUE(registry.upsert(plainOutput<DisplayOutput>(QStringLiteral("D"))));
        canvas = canvases.addCanvas(QStringLiteral("Board"));
        canvas->setLegs({leg(QStringLiteral("D")), leg(QStringLiteral("S"), false), leg(QStringLiteral("T"))});
        id = canvas->canvasId();
    }

    CanvasData *canvas = nullptr;
    QString id;
};

TEST_F(CanvasSectionRolesTest, RolesAreRepairedPerSurfaceAndTheFirstLegWins)
{
    const struct
    {
        const char *sectionId;
        QString role;
    } cases[] = {
        {"s-left", QStringLiteral("Left")},       {"s-blank", QStringLiteral("Section 2")},
        {"s-left2", QStringLiteral("Left 2")},    {"s-spaces", QStringLiteral("Section 4")},
        {"s-home", QStringLiteral(" Home ")},     {"t-left", QStringLiteral("Left")},
        {"u-far", QStringLiteral("Far")},         {"nowhere", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sectionId);
        const QString role = roles.roleOf(id, QLatin1String(c.sectionId));
        EXPECT_EQ(role, c.role);
        EXPECT_EQ(role.isNull(), c.role.isNull());
    }
    EXPECT_EQ(roles.sectionOf(id, QStringLiteral("Left")), QStringLiteral("s-left"));
    EXPECT_EQ(roles.sectionOf(id, QStringLiteral("Away")), QStringLiteral("t-away"));
    EXPECT_TRUE(roles.sectionOf(id, QStringLiteral("Far")).isNull()) << "no leg to U";
    EXPECT_TRUE(roles.sectionOf(id, QStringLiteral("left")).isNull()) << "exact";
    EXPECT_TRUE(roles.isConflicted(id, QStringLiteral("Left")));
    EXPECT_FALSE(roles.isConflicted(id, QStringLiteral("Left 2")));
    EXPECT_TRUE(roles.roleOf(QStringLiteral("nobody"), QStringLiteral("s-left")).isNull());

    const CanvasSectionRoles withoutRegistry(&canvases, nullptr);
    const CanvasSectionRoles withoutCanvases(nullptr, &registry);
    EXPECT_TRUE(withoutRegistry.roleOf(id, QStringLiteral("s-left")).isNull());
    EXPECT_TRUE(withoutCanvases.sectionOf(id, QStringLiteral("Left")).isNull());
    EXPECT_FALSE(withoutCanvases.isConflicted(id, QStringLiteral("Left")));
}

TEST_F(CanvasSectionRolesTest, KeysBecomeStoredRows)
{
    const struct
    {
        QString key;
        bool withRoles;
        bool hasRow;
        QString canvasId;
        QVariant role;
        bool unbound;
    } cases[] = {
        {QStringLiteral("zone:%1#s-blank").arg(id), true, true, id, QStringLiteral("Section 2"), false},
        {QStringLiteral("zone:%1#u-far").arg(id), true, true, id, QStringLiteral("Far"), false},
        {QStringLiteral("zone:%1#S123456789abc").arg(id), true, true, id, QStringLiteral("Unresolved S1234567"), true},
        {QStringLiteral("zone:%1#S123456789abc").arg(id), false, true, id, QStringLiteral("Unresolved S1234567"), true},
        {QStringLiteral("zone:%1#role:Home").arg(id), true, true, id, QStringLiteral("Home"), false},
        {QStringLiteral("canvas:%1").arg(id), true, true, id, QVariant(), false},
        {QStringLiteral("Board 2"), true, true, QStringLiteral("Board 2"), QVariant(), false},
        {QStringLiteral("bus:b1"), true, false, {}, {}, false},
        {QStringLiteral("layer:c#l"), true, false, {}, {}, false},
        {QString(), true, false, {}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const std::optional<TargetRow> row = targetRowFromKey(c.key, c.withRoles ? &roles : nullptr);
        ASSERT_EQ(row.has_value(), c.hasRow);
        if (!row)
            continue;
        EXPECT_EQ(row->canvasId, c.canvasId);
        EXPECT_EQ(row->sectionRole, c.role);
        EXPECT_EQ(row->sectionRole.isNull(), c.role.isNull());
        EXPECT_EQ(row->unbound, c.unbound);
    }
}

TEST_F(CanvasSectionRolesTest, RowsBecomeKeysInWhicheverVenueIsActive)
{
    EXPECT_EQ(targetKeyFromRow(id, QVariant(), &roles), QStringLiteral("canvas:") + id);
    EXPECT_EQ(targetKeyFromRow(id, QStringLiteral("Away"), &roles), QStringLiteral("zone:%1#t-away").arg(id));

    MessageCapture capture;
    EXPECT_EQ(targetKeyFromRow(id, QStringLiteral("Gone"), &roles), QStringLiteral("zone:%1#role:Gone").arg(id));
    EXPECT_EQ(capture.texts(QtWarningMsg, QStringLiteral("svl.core.config")),
              QStringList{QStringLiteral("section role \"Gone\" is unbound on canvas \"%1\"").arg(id)});

    // The same role names another section in the second venue; a role that
    // venue lacks survives as a placeholder and is stored back unchanged.
    const std::optional<TargetRow> stored = targetRowFromKey(QStringLiteral("zone:%1#t-away").arg(id), &roles);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(switcher->switchTo(v2));
    ASSERT_TRUE(registry.upsert(surface(QStringLiteral("V"), {{QStringLiteral("v-away"), 3, QStringLiteral("Away")}})));
    canvas->setLegs({leg(QStringLiteral("V"))});
    EXPECT_EQ(targetKeyFromRow(id, stored->sectionRole, &roles), QStringLiteral("zone:%1#v-away").arg(id));
    const QString placeholder = targetKeyFromRow(id, QStringLiteral("Left"), &roles);
    EXPECT_EQ(placeholder, QStringLiteral("zone:%1#role:Left").arg(id));
    const std::optional<TargetRow> again = targetRowFromKey(placeholder, &roles);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sectionRole, QVariant(QStringLiteral("Left")));
    EXPECT_FALSE(again->unbound);

    ASSERT_TRUE(switcher->switchTo(v1));
    EXPECT_EQ(targetKeyFromRow(id, stored->sectionRole, &roles), QStringLiteral("zone:%1#t-away").arg(id));
}

TEST(PlaysOn, LinesForCanvasesAndBuses)
{
    const auto section = [](const char *sectionId, const char *role) {
        return QVariantMap{{QStringLiteral("id"), QLatin1String(sectionId)}, {QStringLiteral("role"), QLatin1String(role)}};
    };
    const QList<QVariant> rows{
        QVariantMap{{QStringLiteral("canvasId"), QStringLiteral("strip")},
                    {QStringLiteral("name"), QStringLiteral("Ribbon")},
                    {QStringLiteral("sections"),
                     QVariantList{section("a", "Left"), section("b", "Mid"), section("c", "Right")}}},
        QVariantMap{{QStringLiteral("canvasId"), QStringLiteral("plain")},
                    {QStringLiteral("name"), QString()},
                    {QStringLiteral("sections"), QVariantList{}}},
    };
    const auto line = [](const QString &name, const QString &kind, const QString &sub, const QString &board,
                         const QStringList &sections) {
        return QVariant(QVariantMap{{QStringLiteral("name"), name},
                                    {QStringLiteral("kind"), kind},
                                    {QStringLiteral("sub"), sub},
                                    {QStringLiteral("board"), board},
                                    {QStringLiteral("sections"), sections}});
    };
    const QString ribbon = QStringLiteral("Ribbon");
    const QString canvasKind = QStringLiteral("canvas");
    const struct
    {
        const char *what;
        QList<PlaysOnCanvas> canvases;
        QList<PlaysOnBus> buses;
        bool markWholeBoard;
        QList<QVariant> expected;
    } cases[] = {
        {"one zone", {{QStringLiteral("strip"), false, {QStringLiteral("b")}}}, {}, false,
         {line(QStringLiteral("Ribbon \u00b7 Mid"), canvasKind, {}, ribbon, {QStringLiteral("Mid")})}},
        {"three zones in strip order",
         {{QStringLiteral("strip"), false, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}}}, {}, false,
         {line(ribbon, canvasKind, QStringLiteral("3 sections"), ribbon,
               {QStringLiteral("Left"), QStringLiteral("Mid"), QStringLiteral("Right")})}},
        {"whole strip in the sequence editor", {{QStringLiteral("strip"), true, {}}}, {}, true,
         {line(ribbon, canvasKind, QStringLiteral("Whole board"), ribbon, {})}},
        {"whole strip in the hot-button editor", {{QStringLiteral("strip"), true, {}}}, {}, false,
         {line(ribbon, canvasKind, {}, ribbon, {})}},
        {"a plain canvas without a name", {{QStringLiteral("plain"), true, {}}}, {}, true,
         {line(QStringLiteral("plain"), canvasKind, {}, QStringLiteral("plain"), {})}},
        {"a deleted canvas, zones of no section, a bus twice",
         {{QStringLiteral("gone"), true, {}}, {QStringLiteral("strip"), false, {QStringLiteral("x")}}},
         {{QStringLiteral("b1"), QStringLiteral("PA")}, {QStringLiteral("b2"), QString()},
          {QStringLiteral("b1"), QStringLiteral("PA")}},
         false,
         {line(QStringLiteral("PA"), QStringLiteral("bus"), {}, QStringLiteral("PA"), {}),
          line(QStringLiteral("b2"), QStringLiteral("bus"), {}, QStringLiteral("b2"), {})}},
        {"two targets on one canvas stay two lines",
         {{QStringLiteral("strip"), true, {}}, {QStringLiteral("strip"), false, {QStringLiteral("a")}}}, {}, false,
         {line(ribbon, canvasKind, {}, ribbon, {}),
          line(QStringLiteral("Ribbon \u00b7 Left"), canvasKind, {}, ribbon, {QStringLiteral("Left")})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(playsOnEntries(rows, c.canvases, c.buses, c.markWholeBoard), c.expected);
    }
}

} // namespace
