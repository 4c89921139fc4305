#pragma once

#include "modules/core/persistence/SectionRoles.h"
#include "modules/core/persistence/Stores.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/storebootstrap/StoreSession.h"
#include "tests/engine/bridge/QtPrinting.h"

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>



namespace hotbutton_test {

using persistence_test::MessageCapture;
using persistence_test::rows;
using persistence_test::scratchTemplate;

// Canvas "led" has the sections "s-left" (Left) and "s-right" (Right).
class FakeSectionRoles : public SectionRoles
{
public:
    QString roleOf(const QString &canvasId, const QString &sectionId) const override
    {
        return m_roles.value({canvasId, sectionId});
    }
    QString sectionOf(const QString &canvasId, const QString &role) const override
    {
        for (auto it = m_roles.constBegin(); it != m_roles.constEnd(); ++it) {
            if (it.key().first == canvasId && it.value() == role)
                return it.key().second;
        }
        return {};
    }
    bool isConflicted(const QString &, const QString &) const override { return false; }

private:
    QHash<QPair<QString, QString>, QString> m_roles{
        {{QStringLiteral("led"), QStringLiteral("s-left")}, QStringLiteral("Left")},
        {{QStringLiteral("led"), QStringLiteral("s-right")}, QStringLiteral("Right")},
    };
};

inline void run(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

// A data folder as a first start leaves it (grid, page 1, "Default Bus" and
// "PFL Bus"), with a grid configuration that holds its stores.
class HotButtonStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const BootstrapResult &opened =
            session.open(folder.path(), QStringLiteral("hotbutton_arena"), QStringLiteral("hotbutton_director"));
        ASSERT_TRUE(opened.ok) << opened.error.toStdString();
        stores = opened.stores;
        stores.sectionRoles = &roles;
        config.setStores(&stores);
    }

    QSqlDatabase &arena() { return stores.arena; }

    // Rows other tables refer to.
    void addCanvas(const QString &id) { run(arena(), QStringLiteral("INSERT INTO canvas(id, name) VALUES('%1', '%1')").arg(id)); }
    void addOverlay(const QString &id)
    {
        run(arena(), QStringLiteral("INSERT OR IGNORE INTO match(id, name) VALUES('m', 'Match')"));
        run(arena(), QStringLiteral("INSERT INTO overlay(id, match_id) VALUES('%1', 'm')").arg(id));
    }
    void addHideGroup(const QString &id)
    {
        run(arena(), QStringLiteral("INSERT INTO overlay_hide_group(id, name, position) VALUES('%1', '%1', 0)").arg(id));
    }
    // mediaType: 'Audio', 'Video' or 'Image'.
    void addMedia(const QString &id, const QString &mediaType, const QString &filename = QString())
    {
        run(arena(), QStringLiteral("INSERT INTO media_entries(id, relative_path, filename, media_type) "
                                    "VALUES('%1', '/m/%2', '%2', '%3')")
                         .arg(id, filename.isEmpty() ? id + QStringLiteral(".file") : filename, mediaType));
    }
    void addCueSet(const QString &id, const QString &mediaId)
    {
        run(arena(), QStringLiteral("INSERT INTO cue_sets(id, media_id, name, is_default) VALUES('%1', '%2', '%1', 1)")
                         .arg(id, mediaId));
    }
    // The seeded buses' ids in their configured order.
    QStringList busIds() { return rows(arena(), QStringLiteral("SELECT id FROM bus ORDER BY position")); }

    QTemporaryDir folder{scratchTemplate()};
    StoreSession session;
    FakeSectionRoles roles;
    Stores stores;
    HotButtonConfigManager config;
};

} // namespace hotbutton_test
