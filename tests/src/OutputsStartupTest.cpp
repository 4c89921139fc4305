// The physical outputs at start-up: loaded and written back normalised in
// the Config step, saved once after a burst of edits, and saved at teardown
// when a save is still pending.

#include "src/InitSequence.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/runtime/CoreManager.h"
#include "modules/outputs/config/PhysicalOutputRegistryForeign.h"
#include "modules/storebootstrap/StoreSession.h"
#include "tests/src/CompositionTestSupport.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using composition_test::rootOptions;

constexpr int kWaitMs = 20000;

QStringList rows(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("ERROR: ") + query.lastError().text()};
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

TEST(OutputsStartup, StoredOutputsComeBackNormalisedAndEditsAreSavedOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreSession session;
    const BootstrapResult &opened =
        session.open(folder.path(), QStringLiteral("outputs_step_arena"), QStringLiteral("outputs_step_director"));
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    QSqlDatabase arena = opened.stores.arena;
    const QString venue = activeVenueId(arena);
    for (const QString &sql :
         {QStringLiteral("INSERT INTO output(venue_id, id, label, kind, position) VALUES('%1', 'led', 'LED', 1, 7), "
                         "('%1', 'ndi', 'NDI', 2, 3), ('%1', 'odd', 'Odd', 4, 5)"),
          QStringLiteral("INSERT INTO output_surface(venue_id, output_id, cabinets_wide) VALUES('%1', 'led', 4)"),
          QStringLiteral("INSERT INTO surface_section(id, venue_id, output_id, position, role, tiles_wide) "
                         "VALUES('s1', '%1', 'led', 0, '', 4)")}) {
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

    EXPECT_EQ(rows(arena, QStringLiteral("SELECT id, position FROM output ORDER BY position")),
              (QStringList{"ndi|0", "led|1"}));
    EXPECT_EQ(rows(arena, QStringLiteral("SELECT role FROM surface_section")), QStringList{"Section 1"});
    PhysicalOutputRegistry &outputs = root->physicalOutputs();
    EXPECT_EQ(PhysicalOutputRegistryForeign::s_instance, &outputs);
    EXPECT_EQ(outputs.addressDescription(QStringLiteral("ndi")), QStringLiteral("Network (NDI)"));
    EXPECT_EQ(outputs.addressDescription(QStringLiteral("led")), QString()) << "no screens before the Video step";
    EXPECT_TRUE(outputs.healthOn(QStringLiteral("led")).isEmpty());
    EXPECT_EQ(outputs.kindName(1), QStringLiteral("LED surface"));

    // A burst of edits is written after the last of them, not at once.
    const auto storedLabel = [&] {
        const QStringList labels = rows(arena, QStringLiteral("SELECT label FROM output WHERE id = 'ndi'"));
        return labels.value(0);
    };
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(outputs.setLabel(QStringLiteral("ndi"), QStringLiteral("Edit %1").arg(i)));
    EXPECT_EQ(storedLabel(), QStringLiteral("NDI")) << "nothing written at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedLabel() == QStringLiteral("Edit 5"); }, kWaitMs));
    EXPECT_FALSE(outputs.isDirty());

    // A save still pending at teardown is written then.
    ASSERT_TRUE(outputs.setLabel(QStringLiteral("ndi"), QStringLiteral("Last")));
    root.reset();
    EXPECT_EQ(storedLabel(), QStringLiteral("Last"));
    EXPECT_EQ(PhysicalOutputRegistryForeign::s_instance, nullptr);
}

} // namespace
