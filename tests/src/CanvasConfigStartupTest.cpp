// The canvas configuration at start-up: loaded after the outputs it refers
// to, section roles installed for every store user, the canvases named in
// the registry's claims, and everything withdrawn again at teardown.

#include "src/InitSequence.h"

#include "modules/core/composition/AppScope.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "modules/video/config/CanvasConfigForeign.h"
#include "modules/video/runtime/CanvasManager.h"
#include "modules/video/runtime/CanvasManagerForeign.h"
#include "modules/video/config/SurfaceConfigForeign.h"
#include "tests/src/CompositionTestSupport.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::rootOptions;

constexpr int kWaitMs = 20000;

TEST(CanvasConfigStartup, CanvasesLoadAfterTheirOutputsAndAreWithdrawnAtTeardown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreSession session;
    const BootstrapResult &opened =
        session.open(folder.path(), QStringLiteral("canvas_step_arena"), QStringLiteral("canvas_step_director"));
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    QSqlDatabase arena = opened.stores.arena;
    const QString venue = activeVenueId(arena);
    for (const QString &sql :
         {QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"),
          QStringLiteral("INSERT INTO output(venue_id, id, label, kind) VALUES('%1', 'led', 'LED', 1)"),
          QStringLiteral("INSERT INTO output_surface(venue_id, output_id, parameterisation, cabinet_pixel_w, "
                         "cabinet_pixel_h, cabinets_wide) VALUES('%1', 'led', 1, 100, 50, 6)"),
          QStringLiteral("INSERT INTO surface_section(id, venue_id, output_id, position, role, tiles_wide) "
                         "VALUES('s1', '%1', 'led', 0, 'Home', 6)"),
          QStringLiteral("INSERT INTO canvas(id, name, position) VALUES('c1', 'Ribbon', 0)"),
          QStringLiteral("INSERT INTO canvas_leg(venue_id, canvas_id, output_id, position, fit_mode) "
                         "VALUES('%1', 'c1', 'led', 0, 1)")}) {
        QSqlQuery query(arena);
        ASSERT_TRUE(query.exec(sql.arg(venue))) << query.lastError().text().toStdString();
    }

    ConfigManager config;
    config.setStores(opened.stores);
    CoreManager core;
    auto root = std::make_unique<InitSequence>(&config, &core, nullptr, nullptr, rootOptions());
    QSignalSpy ready(root.get(), &InitSequence::initReady);
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, kWaitMs));

    // Loaded after the registry: the canvas takes its strip from the LED
    // surface the registry holds.
    CanvasConfigManager &canvases = root->canvasConfig();
    ASSERT_EQ(canvases.canvases().size(), 1);
    const CanvasData *ribbon = canvases.canvases().first();
    EXPECT_EQ(ribbon->outputSource(), &root->physicalOutputs());
    EXPECT_EQ(ribbon->surfaceRaster(), QSize(600, 50));
    EXPECT_EQ(AppScope::services()->canvasConfig, &canvases);

    // Zone targets resolve through the installed roles.
    ASSERT_NE(config.stores().sectionRoles, nullptr);
    EXPECT_EQ(config.stores().sectionRoles->sectionOf(QStringLiteral("c1"), QStringLiteral("Home")),
              QStringLiteral("s1"));

    // Canvases come first among what claims an output.
    PhysicalOutputRegistry &outputs = root->physicalOutputs();
    EXPECT_EQ(outputs.enabledClaimsOn(QStringLiteral("led")), QStringList{QStringLiteral("Ribbon")});
    EXPECT_EQ(outputs.connectionsOn(QStringLiteral("led")), QStringList{QStringLiteral("Ribbon \u00b7 Fit")});

    // Surface edits reach the canvas the surface shapes.
    root->surfaceConfig().setCabinet(QStringLiteral("led"), 50, 50, 0.0);
    EXPECT_EQ(ribbon->surfaceRaster(), QSize(300, 50));

    EXPECT_EQ(CanvasConfigForeign::s_instance, &canvases);
    EXPECT_EQ(SurfaceConfigForeign::s_instance, &root->surfaceConfig());
    // The user interface reaches the real canvas manager over the same
    // canvases.
    ASSERT_NE(root->canvasManager(), nullptr);
    EXPECT_EQ(CanvasManagerForeign::s_instance, root->canvasManager());
    EXPECT_EQ(root->canvasManager()->loadedCanvasIds(), QList<QString>{ribbon->canvasId()});
    root.reset();
    EXPECT_EQ(CanvasManagerForeign::s_instance, nullptr);
    EXPECT_EQ(CanvasConfigForeign::s_instance, nullptr);
    EXPECT_EQ(SurfaceConfigForeign::s_instance, nullptr);
    EXPECT_EQ(config.stores().sectionRoles, nullptr);
}

} // namespace
