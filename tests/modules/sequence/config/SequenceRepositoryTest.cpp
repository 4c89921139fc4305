#include "modules/core/persistence/StoreDatabase.h"
#include "modules/sequence/config/SequenceRepository.h"

#include "tests/modules/core/persistence/PersistenceTestSupport.h"

#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

const QString kConnection = QStringLiteral("sequence_repository_test");

TEST(SequenceRepositoryTest, DefaultFadeIsOneRowThatSavingReplaces)
{
    QTemporaryDir dir(scratchTemplate());
    ASSERT_TRUE(dir.isValid());
    {
        std::optional<QSqlDatabase> db = StoreDatabase::open(dir.filePath(QStringLiteral("arena.db")), kConnection,
                                                             QStringLiteral(":/migrations/arena"), nullptr);
        ASSERT_TRUE(db.has_value());
        SequenceRepository repository(*db, nullptr, nullptr);
        EXPECT_TRUE(repository.saveDefaultFadeMs(800));
        EXPECT_TRUE(repository.saveDefaultFadeMs(1250));
        EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) || '|' || default_fade_ms FROM sequence_settings WHERE id = 1")),
                  QVariant(QStringLiteral("1|1250")));
    }
    StoreDatabase::close(kConnection);
}

} // namespace
