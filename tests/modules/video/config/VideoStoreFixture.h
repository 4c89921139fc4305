#pragma once

#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/SqlExec.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/runtime/VenueSwitcher.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/config/CanvasSectionRoles.h"
#include "modules/video/config/SurfaceConfigManager.h"
#include "tests/modules/core/persistence/SettingsTestSupport.h"
#include "tests/modules/video/VideoConfigTestSupport.h"

#include <QSqlQuery>

#include <memory>

namespace video_test {

// Both real stores with two seeded venues, V1 active and the one-time import
// done; the registry and the canvas configuration registered as the
// composition root registers them, the surface manager and the section roles
// wired the same way, and a venue switcher. Nothing is loaded yet.
class VideoStoreFixture : public settings_test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(seedTopology(m_arena));
        v1 = activeVenueId(m_arena);
        v2 = seedVenue(m_arena, QStringLiteral("Second"));
        ASSERT_FALSE(v1.isEmpty());
        ASSERT_FALSE(v2.isEmpty());
        exec(m_arena, QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"));
        config.setStores(Stores{m_arena, m_director, nullptr});
        config.registerManager(&registry);
        config.registerManager(&canvases);
        config.setSectionRoles(&roles);
        canvases.setSurfaces(&surfaces);
        surfaces.setOutputs(&registry);
        canvases.setOutputs(&registry);
        switcher = std::make_unique<VenueSwitcher>(&config, nullptr);
    }

    void TearDown() override
    {
        switcher.reset();
        config.setSectionRoles(nullptr);
        config.setStores(Stores{});
        StoreFixture::TearDown();
    }

    // An output row of a venue that legs may point at.
    void addOutputRow(const QString &venue, const QString &id, int kind = 0)
    {
        exec(m_arena, QStringLiteral("INSERT INTO output(venue_id, id, label, kind) VALUES('%1', '%2', '%2 label', %3)")
                          .arg(venue, id)
                          .arg(kind));
    }

    QStringList column(const QString &sql) const
    {
        QSqlQuery query(m_arena);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        return values;
    }

    QString v1;
    QString v2;
    ConfigManager config;
    PhysicalOutputRegistry registry;
    SurfaceConfigManager surfaces;
    CanvasConfigManager canvases;
    CanvasSectionRoles roles{&canvases, &registry};
    std::unique_ptr<VenueSwitcher> switcher;
};

} // namespace video_test
