#include "modules/core/composition/AppModule.h"
#include "modules/core/composition/AppServices.h"
#include "modules/core/composition/ModuleHost.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Writes every call, and its own destruction, into a log shared by the
// modules of a test; checks that each call gets the host's services record.
class RecordingModule : public AppModule
{
public:
    RecordingModule(QString name, QStringList *log, const AppServices *expected)
        : m_name(std::move(name))
        , m_log(log)
        , m_expected(expected)
    {
    }
    ~RecordingModule() override { *m_log << m_name + QStringLiteral(".destroyed"); }

    QString name() const override { return m_name; }
    void registerServices(AppServices &services) override { record(QStringLiteral("register"), services); }
    void init(AppServices &services) override { record(QStringLiteral("init"), services); }
    void deinit(AppServices &services) override { record(QStringLiteral("deinit"), services); }

private:
    void record(const QString &call, const AppServices &services)
    {
        EXPECT_EQ(&services, m_expected) << m_name.toStdString();
        *m_log << m_name + QLatin1Char('.') + call;
    }

    QString m_name;
    QStringList *m_log;
    const AppServices *m_expected;
};

class ModuleHostTest : public ::testing::Test
{
protected:
    std::vector<std::unique_ptr<AppModule>> modules(const QStringList &names)
    {
        std::vector<std::unique_ptr<AppModule>> result;
        for (const QString &name : names)
            result.push_back(std::make_unique<RecordingModule>(name, &m_log, &m_services));
        return result;
    }

    QStringList takeLog() { return std::exchange(m_log, {}); }

    AppServices m_services;
    QStringList m_log;
};

TEST_F(ModuleHostTest, RegistersAllBeforeInitialisingAnyAndStopsInReverse)
{
    auto host = std::make_unique<ModuleHost>(m_services);
    host->start(modules({"A", "B"}));
    EXPECT_EQ(takeLog(), (QStringList{"A.register", "B.register", "A.init", "B.init"}));
    EXPECT_EQ(host->moduleNames(), (QStringList{"A", "B"}));

    host->deinitAll();
    EXPECT_EQ(takeLog(), (QStringList{"B.deinit", "A.deinit"}));
    host->deinitAll();
    EXPECT_EQ(takeLog(), QStringList());

    // Stopped modules are not stopped again; they are destroyed last first.
    host.reset();
    EXPECT_EQ(takeLog(), (QStringList{"B.destroyed", "A.destroyed"}));
}

TEST_F(ModuleHostTest, LaterStartCallsOnlyTheNewModules)
{
    ModuleHost host(m_services);
    host.start(modules({"A", "B"}));
    takeLog();

    host.start(modules({"C"}));
    EXPECT_EQ(takeLog(), (QStringList{"C.register", "C.init"}));
    EXPECT_EQ(host.moduleNames(), (QStringList{"A", "B", "C"}));

    host.start({});
    EXPECT_EQ(takeLog(), QStringList());

    host.deinitAll();
    EXPECT_EQ(takeLog(), (QStringList{"C.deinit", "B.deinit", "A.deinit"}));
}

TEST_F(ModuleHostTest, DestructionStopsWhatIsStillStarted)
{
    {
        ModuleHost host(m_services);
        host.start(modules({"A", "B"}));
        takeLog();
    }
    EXPECT_EQ(takeLog(), (QStringList{"B.deinit", "A.deinit", "B.destroyed", "A.destroyed"}));
}

TEST_F(ModuleHostTest, EmptyHostHasNoNames)
{
    ModuleHost host(m_services);
    EXPECT_TRUE(host.moduleNames().isEmpty());
    host.deinitAll();
    EXPECT_EQ(takeLog(), QStringList());
}

} // namespace
