#include "modules/core/persistence/VenueRepository.h"

#include "../secrets/InMemoryKeychain.h"
#include "VenueTestSupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace persistence_test;
using namespace venue_test;

namespace {

QString passphraseKey(const QString &streamId)
{
    return QStringLiteral("srt-passphrase:") + streamId;
}

// Removing a venue and clearing, through the secret store, the passphrases of
// exactly the stream ids it reports, as the venue list does.
class VenueRemovalSecretsTest : public VenueFixture
{
protected:
    bool removeVenue(const QString &id)
    {
        VenueRepository repo(m_arena, {});
        return repo.remove(id, [this](const QStringList &streamIds) {
            m_reported << streamIds;
            for (const QString &streamId : streamIds)
                QCoro::waitFor(m_keychain.remove(passphraseKey(streamId)));
        });
    }

    QStringList storedKeys() const
    {
        QStringList keys = m_keychain.items.keys();
        keys.sort();
        return keys;
    }

    InMemoryKeychain m_keychain;
    QList<QStringList> m_reported;
};

TEST_F(VenueRemovalSecretsTest, OnlyIdsNoRemainingVenueHasLoseTheirPassphrase)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    addSrt(hall, QStringLiteral("shared"), QStringLiteral("10.0.0.1"), 9000, 1);
    const QString copy = VenueRepository(m_arena, {}).duplicate(hall);
    ASSERT_FALSE(copy.isEmpty());
    addSrt(copy, QStringLiteral("copy-only"), QStringLiteral("10.0.0.2"), 9001, 1);
    addStream(copy, QStringLiteral("copy-ndi"), QStringLiteral("ndi"));
    for (const char *id : {"shared", "copy-only", "unrelated"})
        m_keychain.items.insert(passphraseKey(QString::fromLatin1(id)), QStringLiteral("secret"));

    ASSERT_TRUE(removeVenue(copy));

    EXPECT_EQ(m_reported, QList<QStringList>{(QStringList{QStringLiteral("copy-only"), QStringLiteral("copy-ndi")})});
    EXPECT_EQ(storedKeys(), (QStringList{passphraseKey(QStringLiteral("shared")), passphraseKey(QStringLiteral("unrelated"))}))
        << "an id the source venue still has keeps its passphrase";

    m_reported.clear();
    ASSERT_TRUE(removeVenue(hall));

    EXPECT_EQ(m_reported, QList<QStringList>{QStringList{QStringLiteral("shared")}});
    EXPECT_EQ(storedKeys(), QStringList{passphraseKey(QStringLiteral("unrelated"))});
}

TEST_F(VenueRemovalSecretsTest, NothingIsReportedUnlessTheRemovalCommits)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    addSrt(hall, QStringLiteral("hall-only"), QStringLiteral("10.0.0.1"), 9000, 1);
    m_keychain.items.insert(passphraseKey(QStringLiteral("hall-only")), QStringLiteral("secret"));
    run(QStringLiteral("CREATE TRIGGER keep_venues BEFORE DELETE ON venue BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    const QStringList before = everything();

    EXPECT_FALSE(removeVenue(hall));
    EXPECT_FALSE(removeVenue(m_active));

    EXPECT_EQ(everything(), before) << "the stream rows came back with the rollback";
    EXPECT_TRUE(m_reported.isEmpty());
    EXPECT_EQ(storedKeys(), QStringList{passphraseKey(QStringLiteral("hall-only"))});
}

TEST_F(VenueRemovalSecretsTest, VenueWithoutOwnStreamsReportsNothing)
{
    const QString hall = addVenue(QStringLiteral("Hall"));
    addSrt(hall, QStringLiteral("shared"), QStringLiteral("10.0.0.1"), 9000, 1);
    const QString copy = VenueRepository(m_arena, {}).duplicate(hall);
    const QString empty = addVenue(QStringLiteral("Empty"));

    EXPECT_TRUE(removeVenue(copy));
    EXPECT_TRUE(removeVenue(empty));
    EXPECT_TRUE(m_reported.isEmpty());
}

} // namespace
