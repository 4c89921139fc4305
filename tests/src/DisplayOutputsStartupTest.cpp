// Display outputs against the one screen of a virtual X display: an output
// addressed to it is present with the screen's size and corner after the
// Video step, and an output named by a screen identity adopts it as address.

#include "src/InitSequence.h"

#include "engine/screens/CanvasMonitor.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/storebootstrap/StoreSession.h"
#include "tests/src/CompositionTestSupport.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::MessageLog;
using composition_test::rootOptions;

constexpr int kWaitMs = 20000;

qsizetype adoptionLines(const MessageLog &log)
{
    qsizetype n = 0;
    for (const auto &message : log.messages())
        n += message.text.contains(QStringLiteral("Adopted display id")) ? 1 : 0;
    return n;
}

// A root started over a venue holding the given outputs (id, address; an
// empty address writes no assignment).
class DisplayOutputsStartup : public ::testing::Test {
protected:
    void start(const QList<QPair<QString, QString>> &displays)
    {
        ASSERT_TRUE(folder.isValid());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("displays_arena"), QStringLiteral("displays_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        QSqlDatabase arena = opened.stores.arena;
        const QString venue = activeVenueId(arena);
        QStringList statements = {
            QStringLiteral("INSERT INTO play_server(id, venue_id, name) VALUES('here', '%1', 'Here')").arg(venue)};
        for (qsizetype i = 0; i < displays.size(); ++i) {
            statements << QStringLiteral("INSERT INTO output(venue_id, id, label, kind, position) "
                                         "VALUES('%1', '%2', 'Display', 0, %3)")
                              .arg(venue, displays[i].first)
                              .arg(i);
            if (!displays[i].second.isEmpty()) {
                statements << QStringLiteral("INSERT INTO output_assignment(venue_id, output_id, play_server_id, "
                                             "address) VALUES('%1', '%2', 'here', '%3')")
                                  .arg(venue, displays[i].first, displays[i].second);
            }
        }
        for (const QString &sql : statements) {
            QSqlQuery query(arena);
            ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        }
        config.setStores(opened.stores);
        root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, rootOptions());
        QSignalSpy ready(root.get(), &InitSequence::initReady);
        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));
        ASSERT_NE(root->canvasMonitor(), nullptr);
    }

    void TearDown() override { root.reset(); }

    QTemporaryDir folder;
    StoreSession session;
    MessageLog log;
    ConfigManager config;
    CoreManager core;
    std::unique_ptr<InitSequence> root;
};

TEST_F(DisplayOutputsStartup, AddressedOutputIsPresentWithTheScreensSizeAndCorner)
{
    start({{QStringLiteral("wall"), QStringLiteral("qt:screen")},
           {QStringLiteral("elsewhere"), QStringLiteral("qt:gone")},
           {QStringLiteral("qt:screen"), QString()}});
    PhysicalOutputRegistry &outputs = root->physicalOutputs();
    const auto *wall = dynamic_cast<const DisplayOutput *>(outputs.output(QStringLiteral("wall")));
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->present);
    EXPECT_EQ(wall->raster, QSize(1920, 1080));
    EXPECT_EQ(wall->pos, QPoint(0, 0));
    EXPECT_TRUE(root->attachedNow(OutputKind::Display, QStringLiteral("qt:screen")));
    EXPECT_FALSE(root->attachedNow(OutputKind::Display, QStringLiteral("qt:gone")));
    EXPECT_FALSE(outputs.output(QStringLiteral("elsewhere"))->present);

    // The registry refuses a second output on one screen: no adoption, no line.
    const PhysicalOutput *named = outputs.output(QStringLiteral("qt:screen"));
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(named->address.isEmpty());
    EXPECT_FALSE(named->present);
    EXPECT_EQ(adoptionLines(log), 0);
}

TEST_F(DisplayOutputsStartup, ScreenIdentityAsOutputIdIsAdoptedOnce)
{
    start({{QStringLiteral("qt:screen"), QString()}, {QStringLiteral("QT:screen"), QString()}});
    PhysicalOutputRegistry &outputs = root->physicalOutputs();
    const PhysicalOutput *named = outputs.output(QStringLiteral("qt:screen"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->address, QStringLiteral("qt:screen"));
    EXPECT_TRUE(named->present);
    EXPECT_TRUE(log.contains(QStringLiteral("Adopted display id \"qt:screen\" as its own screen address")));
    EXPECT_TRUE(outputs.output(QStringLiteral("QT:screen"))->address.isEmpty());

    root->refreshDisplayOutputs();
    EXPECT_EQ(adoptionLines(log), 1);
}

} // namespace
