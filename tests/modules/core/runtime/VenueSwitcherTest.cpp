#include "modules/core/runtime/VenueSwitcher.h"

#include "modules/core/config/AbstractConfigManager.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"

#include "../persistence/VenueTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace persistence_test;
using namespace venue_test;

namespace {

// A module configuration manager that writes each pass into a log shared by
// every manager of a test, and the active venue it saw while reloading.
class RecordingManager : public AbstractConfigManager
{
public:
    RecordingManager(QString name, QStringList *log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    void saveToStores(const Stores &) const override { *m_log << m_name + QStringLiteral(".save"); }
    void reloadVenueScoped(const Stores &stores) override
    {
        *m_log << m_name + QStringLiteral(".reload ") + activeVenueName(stores.arena);
        // A module rebuilding its objects triggers saves; they must not write.
        save();
    }

private:
    QString m_name;
    QStringList *m_log;
};

class VenueSwitcherTest : public VenueFixture
{
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        m_config = std::make_unique<ConfigManager>();
        m_config->setStores(Stores{m_arena, m_director, nullptr});
        m_config->registerManager(new RecordingManager(QStringLiteral("A"), &m_log));
        m_config->registerManager(new RecordingManager(QStringLiteral("B"), &m_log));
        m_switcher = std::make_unique<VenueSwitcher>(m_config.get(), [this] {
            m_log << QStringLiteral("after ") + activeVenueName(m_arena);
        });
        QObject::connect(m_switcher.get(), &VenueSwitcher::venueSwitched,
                         [this](const QString &id) { m_switched << id; });
        m_hall = addVenue(QStringLiteral("Hall"));
    }

    void TearDown() override
    {
        m_switcher.reset();
        m_config.reset();
        VenueFixture::TearDown();
    }

    std::unique_ptr<ConfigManager> m_config;
    std::unique_ptr<VenueSwitcher> m_switcher;
    QStringList m_log;
    QStringList m_switched;
    QString m_hall;
};

TEST_F(VenueSwitcherTest, SavesActivatesThenReloadsInRegistrationOrder)
{
    MessageCapture capture;

    EXPECT_TRUE(m_switcher->switchTo(m_hall));

    EXPECT_EQ(m_log, (QStringList{QStringLiteral("A.save"), QStringLiteral("B.save"), QStringLiteral("A.reload Hall"),
                                  QStringLiteral("B.reload Hall"), QStringLiteral("after Hall")}));
    EXPECT_EQ(activeVenueId(m_arena), m_hall);
    EXPECT_FALSE(value(QStringLiteral("SELECT last_used_at FROM venue WHERE id = ?"), {m_hall}).isNull());
    EXPECT_EQ(m_switched, QStringList{m_hall});
    const QStringList infos = capture.texts(QtInfoMsg, kConfigCategory);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^switched to venue \"Hall\" in \\d+ ms$")).match(infos.first()).hasMatch())
        << infos.first().toStdString();
    EXPECT_TRUE(capture.allWarnings().isEmpty());

    // Saving works again once the switch is over.
    m_log.clear();
    m_config->saveAll();
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("A.save"), QStringLiteral("B.save")}));
}

TEST_F(VenueSwitcherTest, TheActiveVenueNeedsNoSwitch)
{
    MessageCapture capture;

    EXPECT_TRUE(m_switcher->switchTo(m_active));

    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(m_switched.isEmpty());
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
}

TEST_F(VenueSwitcherTest, UnknownVenueIsRefusedAfterSaving)
{
    MessageCapture capture;

    EXPECT_FALSE(m_switcher->switchTo(QStringLiteral("no-such-venue")));

    EXPECT_EQ(m_log, (QStringList{QStringLiteral("A.save"), QStringLiteral("B.save")}));
    EXPECT_EQ(activeVenueId(m_arena), m_active);
    EXPECT_TRUE(m_switched.isEmpty());
    EXPECT_EQ(capture.texts(QtWarningMsg, kConfigCategory),
              QStringList{QStringLiteral("venue switch refused: no venue \"no-such-venue\"")});
}

TEST_F(VenueSwitcherTest, RefusesQuietlyWithoutIdOrOpenStores)
{
    MessageCapture capture;
    EXPECT_FALSE(m_switcher->switchTo(QString()));

    VenueSwitcher withoutConfig(nullptr, {});
    EXPECT_FALSE(withoutConfig.switchTo(m_hall));

    ConfigManager closed;
    closed.setStores(Stores{m_arena, QSqlDatabase(), nullptr});
    VenueSwitcher withClosedStore(&closed, {});
    EXPECT_FALSE(withClosedStore.switchTo(m_hall));

    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(activeVenueId(m_arena), m_active);
    EXPECT_TRUE(capture.allWarnings().isEmpty());
}

} // namespace
