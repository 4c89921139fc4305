#include "modules/core/config/AbstractConfigManager.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/SectionRoles.h"
#include "modules/core/persistence/Stores.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// A module configuration manager that writes each pass it sees into a log
// shared by all managers of a test, so the order across managers shows.
class RecordingManager : public AbstractConfigManager
{
public:
    RecordingManager(QString name, QStringList *log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    void loadFromStores(const Stores &stores) override { record(QStringLiteral("load"), stores); }
    void saveToStores(const Stores &stores) const override { record(QStringLiteral("save"), stores); }
    void reloadVenueScoped(const Stores &stores) override
    {
        record(QStringLiteral("reload"), stores);
        if (onReload)
            onReload();
    }

    // Runs inside reloadVenueScoped, as a module's rebuild would.
    std::function<void()> onReload;
    // The record each pass was handed, to check that it is the registry's.
    mutable const Stores *seen = nullptr;

private:
    void record(const QString &pass, const Stores &stores) const
    {
        seen = &stores;
        *m_log << m_name + QLatin1Char('.') + pass;
    }

    QString m_name;
    QStringList *m_log;
};

class NoSections : public SectionRoles
{
public:
    QString roleOf(const QString &, const QString &) const override { return {}; }
    QString sectionOf(const QString &, const QString &) const override { return {}; }
    bool isConflicted(const QString &, const QString &) const override { return false; }
};

// An in-memory SQLite handle that removes its connection again.
class Connection
{
public:
    explicit Connection(bool open)
        : m_name(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (open) {
            EXPECT_TRUE(db.open());
        }
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase handle() const { return QSqlDatabase::database(m_name, false); }

    void exec(const QString &sql) const
    {
        QSqlQuery query(handle());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    }

private:
    QString m_name;
};

class ConfigRegistryTest : public ::testing::Test
{
protected:
    // Two managers registered in the order A, B, the stores handed over after
    // registration as the start-up code does it.
    void SetUp() override
    {
        m_a = new RecordingManager(QStringLiteral("A"), &m_log);
        m_b = new RecordingManager(QStringLiteral("B"), &m_log);
        m_config.registerManager(m_a);
        m_config.registerManager(m_b);
        m_config.setStores(openStores());
    }

    Stores openStores() const { return Stores{m_arena.handle(), m_director.handle(), nullptr}; }

    QStringList takeLog() { return std::exchange(m_log, {}); }

    Connection m_arena{true};
    Connection m_director{true};
    Connection m_closed{false};
    QStringList m_log;
    ConfigManager m_config;
    RecordingManager *m_a = nullptr;
    RecordingManager *m_b = nullptr;
};

TEST_F(ConfigRegistryTest, RegistrationAdoptsManagerAndSharesTheHeldStores)
{
    EXPECT_EQ(m_a->parent(), &m_config);
    EXPECT_EQ(m_a->stores(), &m_config.stores());
    EXPECT_EQ(m_b->stores(), &m_config.stores());

    // Later changes show through the pointer the managers already hold.
    NoSections roles;
    m_config.setSectionRoles(&roles);
    EXPECT_EQ(m_a->stores()->sectionRoles, &roles);
    m_config.setStores(Stores{m_closed.handle(), m_director.handle(), nullptr});
    EXPECT_FALSE(m_a->stores()->arena.isOpen());
    // Handing over handles keeps the section roles the registry holds.
    EXPECT_EQ(m_a->stores()->sectionRoles, &roles);
    m_config.setSectionRoles(nullptr);
    EXPECT_EQ(m_b->stores()->sectionRoles, nullptr);
}

TEST_F(ConfigRegistryTest, PassesRunInRegistrationOrderOnTheHeldStores)
{
    m_config.loadAll();
    EXPECT_EQ(takeLog(), (QStringList{"A.load", "B.load"}));
    EXPECT_EQ(m_b->seen, &m_config.stores());

    m_config.saveAll();
    EXPECT_EQ(takeLog(), (QStringList{"A.save", "B.save"}));

    bool called = false;
    m_config.reloadVenueScoped([&] {
        called = true;
        m_log << QStringLiteral("afterReload");
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(takeLog(), (QStringList{"A.reload", "B.reload", "afterReload"}));

    m_config.reloadVenueScoped({});
    EXPECT_EQ(takeLog(), (QStringList{"A.reload", "B.reload"}));
}

TEST_F(ConfigRegistryTest, NothingRunsWhileAStoreIsClosed)
{
    struct ClosedCase
    {
        const char *name;
        bool arenaOpen;
        bool directorOpen;
    };
    const ClosedCase cases[] = {
        {"arenaClosed", false, true},
        {"directorClosed", true, false},
        {"bothClosed", false, false},
    };
    for (const ClosedCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_config.setStores(Stores{c.arenaOpen ? m_arena.handle() : m_closed.handle(),
                                  c.directorOpen ? m_director.handle() : m_closed.handle(), nullptr});
        bool called = false;

        m_config.loadAll();
        m_config.saveAll();
        m_config.reloadVenueScoped([&] { called = true; });
        m_a->save();

        EXPECT_FALSE(called);
        EXPECT_EQ(takeLog(), QStringList());
        EXPECT_FALSE(m_a->legacyImportPending());
    }
}

TEST_F(ConfigRegistryTest, SavingIsSuspendedThroughoutTheReload)
{
    // A rebuilt object's change signal would call save() from inside the
    // reload and from the callback; neither may write.
    m_a->onReload = [&] {
        m_a->save();
        m_b->save();
    };
    m_config.reloadVenueScoped([&] {
        m_a->save();
        m_b->save();
        m_log << QStringLiteral("afterReload");
    });
    EXPECT_EQ(takeLog(), (QStringList{"A.reload", "B.reload", "afterReload"}));

    m_a->save();
    m_b->save();
    EXPECT_EQ(takeLog(), (QStringList{"A.save", "B.save"}));
}

TEST_F(ConfigRegistryTest, SaveAllIgnoresTheSuspension)
{
    m_config.reloadVenueScoped([&] { m_config.saveAll(); });
    EXPECT_EQ(takeLog(), (QStringList{"A.reload", "B.reload", "A.save", "B.save"}));
}

TEST_F(ConfigRegistryTest, SavingResumesWhenTheReloadThrows)
{
    struct ThrowCase
    {
        const char *name;
        bool inManager;
    };
    for (const ThrowCase &c : {ThrowCase{"manager", true}, ThrowCase{"afterReload", false}}) {
        SCOPED_TRACE(c.name);
        m_b->onReload = [&] {
            if (c.inManager)
                throw std::runtime_error("reload failed");
        };
        EXPECT_THROW(m_config.reloadVenueScoped([&] {
            if (!c.inManager)
                throw std::runtime_error("callback failed");
        }),
                     std::runtime_error);
        takeLog();

        m_a->save();
        m_b->save();
        EXPECT_EQ(takeLog(), (QStringList{"A.save", "B.save"}));
    }
}

TEST_F(ConfigRegistryTest, UnregisteredManagerNeverSaves)
{
    RecordingManager loose(QStringLiteral("C"), &m_log);
    EXPECT_EQ(loose.stores(), nullptr);
    loose.save();
    EXPECT_FALSE(loose.legacyImportPending());
    EXPECT_EQ(takeLog(), QStringList());
}

TEST_F(ConfigRegistryTest, DestroyedManagerIsLeftOutOfLaterPasses)
{
    delete m_a;
    m_a = nullptr;
    m_config.loadAll();
    m_config.saveAll();
    EXPECT_EQ(takeLog(), (QStringList{"B.load", "B.save"}));
}

TEST_F(ConfigRegistryTest, LegacyImportPendingFollowsTheArenaFlag)
{
    struct PendingCase
    {
        const char *name;
        const char *setup; // after the table is created; null: no table
        bool expected;
    };
    const PendingCase cases[] = {
        {"unreadable", nullptr, true},
        {"noRow", "DELETE FROM arena_settings", true},
        {"notImported", "INSERT INTO arena_settings (id, legacy_imported) VALUES (1, 0)", true},
        {"otherValue", "INSERT INTO arena_settings (id, legacy_imported) VALUES (1, 2)", true},
        {"imported", "INSERT INTO arena_settings (id, legacy_imported) VALUES (1, 1)", false},
    };
    for (const PendingCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_arena.exec(QStringLiteral("DROP TABLE IF EXISTS arena_settings"));
        if (c.setup) {
            m_arena.exec(QStringLiteral("CREATE TABLE arena_settings (id INTEGER PRIMARY KEY, legacy_imported INTEGER)"));
            m_arena.exec(QString::fromLatin1(c.setup));
        }
        EXPECT_EQ(m_a->legacyImportPending(), c.expected);
    }
}

} // namespace
