#include "modules/core/persistence/RefPolicy.h"

#include "modules/core/persistence/ArenaSettings.h"

#include "SettingsTestSupport.h"

#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace persistence_test;
using namespace settings_test;

namespace {

const QString kVenue = QStringLiteral("venue");
const QString kId = QStringLiteral("id");

// A seeded arena store: one venue, whose id is the reference that exists.
class RefPolicyTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(seedTopology(m_arena));
        m_venueId = activeVenueId(m_arena);
        ASSERT_FALSE(m_venueId.isEmpty());
    }

    QStringList everything() const
    {
        QStringList all;
        for (const QString &table : {kVenue, QStringLiteral("play_server"), QStringLiteral("sync_group"),
                                     QStringLiteral("arena_settings")})
            all << table + QLatin1Char(':') << rows(m_arena, table);
        return all;
    }

    QString m_venueId;
};

// exists() over names and values: only plain names written in code reach the
// statement, and values are bound, so text that would change a pasted
// statement just names a row that does not exist.
struct ExistsCase
{
    const char *name;
    QString table;
    QString column;
    QString value; // "@venue" stands for the seeded venue's id
    bool exists;
    bool refused; // warned about as a name that is not a plain identifier
};

void PrintTo(const ExistsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExistsTest : public RefPolicyTest, public ::testing::WithParamInterface<ExistsCase>
{
};

TEST_P(ExistsTest, AnswersWithoutChangingTheStore)
{
    const ExistsCase &c = GetParam();
    const QString value = c.value == QStringLiteral("@venue") ? m_venueId : c.value;
    const QStringList before = everything();
    QList<ImportIssue> issues;
    MessageCapture capture;
    {
        RefPolicy policy(m_arena, &issues);
        EXPECT_EQ(policy.exists(c.table, c.column, value), c.exists);
        // The cached answer is the same answer.
        EXPECT_EQ(policy.exists(c.table, c.column, value), c.exists);
    }
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(issues.isEmpty());

    const QStringList warnings = capture.allWarnings();
    if (!c.refused) {
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        return;
    }
    ASSERT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString(); // refused on each call, never cached
    EXPECT_EQ(warnings[0], kConfigCategory
                               + QStringLiteral(": reference check refused a name that is not a plain identifier: ")
                               + streamed(c.table) + QLatin1Char(' ') + streamed(c.column));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistsTest,
    ::testing::Values(
        ExistsCase{"existing_row", kVenue, kId, QStringLiteral("@venue"), true, false},
        ExistsCase{"other_column", kVenue, QStringLiteral("name"), QStringLiteral("Venue"), true, false},
        ExistsCase{"missing_row", kVenue, kId, QStringLiteral("no-such-venue"), false, false},
        ExistsCase{"empty_value", kVenue, kId, QString(), false, false},
        ExistsCase{"missing_table_is_quietly_missing", QStringLiteral("no_such_table"), kId, QStringLiteral("x"),
                   false, false},
        ExistsCase{"missing_column_is_quietly_missing", kVenue, QStringLiteral("no_such_column"),
                   QStringLiteral("x"), false, false},
        // Values that would match every row or run a second statement if
        // they were pasted into the text.
        ExistsCase{"value_always_true", kVenue, kId, QStringLiteral("x' OR '1'='1"), false, false},
        ExistsCase{"value_second_statement", kVenue, kId,
                   QStringLiteral("x'; DELETE FROM venue; DROP TABLE arena_settings; --"), false, false},
        ExistsCase{"value_like_pattern", kVenue, kId, QStringLiteral("%"), false, false},
        ExistsCase{"value_with_nul_and_quotes", kVenue, kId, QStringLiteral("\"id\"\0' --"), false, false},
        // Names are code, not data: anything but a plain identifier is refused.
        ExistsCase{"table_with_statement", QStringLiteral("venue; DELETE FROM venue"), kId, QStringLiteral("@venue"),
                   false, true},
        ExistsCase{"column_with_condition", kVenue, QStringLiteral("id OR 1=1 OR id"), QStringLiteral("x"), false,
                   true},
        ExistsCase{"column_with_comment", kVenue, QStringLiteral("id--"), QStringLiteral("@venue"), false, true},
        ExistsCase{"quoted_table", QStringLiteral("\"venue\""), kId, QStringLiteral("@venue"), false, true},
        ExistsCase{"qualified_table", QStringLiteral("main.venue"), kId, QStringLiteral("@venue"), false, true},
        ExistsCase{"leading_digit", QStringLiteral("1venue"), kId, QStringLiteral("@venue"), false, true},
        ExistsCase{"non_ascii_letter", QStringLiteral("v\u00e9nue"), kId, QStringLiteral("@venue"), false, true},
        ExistsCase{"empty_table", QString(), kId, QStringLiteral("@venue"), false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RefPolicyTest, AnswersAreKeptForThePolicysLife)
{
    const QString later = QStringLiteral("venue-added-later");
    RefPolicy policy(m_arena, nullptr);
    EXPECT_FALSE(policy.exists(kVenue, kId, later));
    EXPECT_TRUE(policy.exists(kVenue, kId, m_venueId));

    // The store changes under the policy; its answers do not.
    ASSERT_TRUE(exec(m_arena, QStringLiteral("INSERT INTO venue(id, name) VALUES('%1', 'Later')").arg(later)));
    ASSERT_TRUE(exec(m_arena, QStringLiteral("UPDATE arena_settings SET active_venue_id = '%1'").arg(later)));
    ASSERT_TRUE(exec(m_arena, QStringLiteral("DELETE FROM venue WHERE id = '%1'").arg(m_venueId)));
    EXPECT_FALSE(policy.exists(kVenue, kId, later));
    EXPECT_TRUE(policy.exists(kVenue, kId, m_venueId));

    // The key keeps table, column and value apart.
    EXPECT_FALSE(policy.exists(kVenue, QStringLiteral("name"), later));

    RefPolicy fresh(m_arena, nullptr);
    EXPECT_TRUE(fresh.exists(kVenue, kId, later));
    EXPECT_FALSE(fresh.exists(kVenue, kId, m_venueId));
}

// keepOrNull and keepOrDrop: what they give, what they record, what they log.
enum class Call { KeepOrNull, KeepOrDrop };

struct PolicyCase
{
    const char *name;
    Call call;
    QString value; // "@venue" stands for the seeded venue's id
    QVariant result; // for keepOrDrop a bool; for keepOrNull the value or a null QVariant
    QString action;  // the recorded action, empty when nothing is recorded
};

void PrintTo(const PolicyCase &c, std::ostream *os)
{
    *os << c.name;
}

class PolicyCallTest : public RefPolicyTest, public ::testing::WithParamInterface<PolicyCase>
{
protected:
    QVariant run(RefPolicy &policy, const PolicyCase &c, const QString &value)
    {
        const QString kind = QStringLiteral("canvases");
        const QString id = QStringLiteral("canvas-1");
        const QString field = QStringLiteral("legs[2]");
        if (c.call == Call::KeepOrNull)
            return policy.keepOrNull(kVenue, kId, value, kind, id, field);
        return QVariant(policy.keepOrDrop(kVenue, kId, value, kind, id, field));
    }
};

TEST_P(PolicyCallTest, KeepsClearsOrDrops)
{
    const PolicyCase &c = GetParam();
    const QString value = c.value == QStringLiteral("@venue") ? m_venueId : c.value;
    const QVariant expected = c.result.toString() == QStringLiteral("@venue") ? QVariant(m_venueId) : c.result;

    for (const bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "with issue list" : "without issue list");
        QList<ImportIssue> issues;
        MessageCapture capture;
        RefPolicy policy(m_arena, withList ? &issues : nullptr);

        // Twice: each call decides and records for itself, the store is
        // asked once.
        for (int i = 0; i < 2; ++i) {
            const QVariant result = run(policy, c, value);
            EXPECT_EQ(result.isNull(), expected.isNull());
            if (!expected.isNull()) {
                EXPECT_EQ(result.typeId(), expected.typeId());
                EXPECT_EQ(result, expected);
            }
        }

        const QStringList infos = capture.texts(QtInfoMsg, kConfigCategory);
        if (c.action.isEmpty()) {
            EXPECT_TRUE(infos.isEmpty()) << infos.join('\n').toStdString();
            EXPECT_TRUE(issues.isEmpty());
        } else {
            const QString line = QStringLiteral("reference \"%1\" \"canvases\" \"canvas-1\" \"legs[2]\"").arg(c.action);
            EXPECT_EQ(infos, (QStringList{line, line}));
            const ImportIssue issue{QStringLiteral("canvases"), QStringLiteral("canvas-1"), QStringLiteral("legs[2]"),
                                    c.action};
            EXPECT_EQ(issues, withList ? (QList<ImportIssue>{issue, issue}) : QList<ImportIssue>{});
        }
        EXPECT_TRUE(capture.allWarnings().isEmpty()) << capture.allWarnings().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyCallTest,
    ::testing::Values(
        PolicyCase{"null_keeps_existing", Call::KeepOrNull, QStringLiteral("@venue"), QVariant(QStringLiteral("@venue")),
                   {}},
        PolicyCase{"null_clears_missing", Call::KeepOrNull, QStringLiteral("gone"), QVariant(), QStringLiteral("cleared")},
        PolicyCase{"null_empty_is_no_reference", Call::KeepOrNull, QString(), QVariant(), {}},
        PolicyCase{"null_clears_hostile", Call::KeepOrNull, QStringLiteral("x' OR '1'='1"), QVariant(),
                   QStringLiteral("cleared")},
        PolicyCase{"drop_keeps_existing", Call::KeepOrDrop, QStringLiteral("@venue"), QVariant(true), {}},
        PolicyCase{"drop_drops_missing", Call::KeepOrDrop, QStringLiteral("gone"), QVariant(false),
                   QStringLiteral("dropped")},
        PolicyCase{"drop_drops_empty", Call::KeepOrDrop, QString(), QVariant(false), QStringLiteral("dropped")},
        PolicyCase{"drop_drops_hostile", Call::KeepOrDrop, QStringLiteral("x' OR '1'='1"), QVariant(false),
                   QStringLiteral("dropped")}),
    [](const auto &info) { return std::string(info.param.name); });

// One list handed to several policies in turn, as an import does: each
// appends, none replaces. Issues from record() of other areas share it.
TEST_F(RefPolicyTest, PoliciesShareOneIssueList)
{
    QList<ImportIssue> issues;
    {
        RefPolicy buses(m_arena, &issues);
        EXPECT_FALSE(buses.keepOrDrop(QStringLiteral("output"), kId, QStringLiteral("out-9"), QStringLiteral("mixer"),
                                      QStringLiteral("bus-1"), QStringLiteral("legs[0]")));
    }
    {
        RefPolicy importer(m_arena, &issues);
        importer.record(QStringLiteral("slot_data"), QStringLiteral("slot_3"), QStringLiteral("sources"),
                        QStringLiteral("reassigned"));
    }
    EXPECT_EQ(issues,
              (QList<ImportIssue>{
                  {QStringLiteral("mixer"), QStringLiteral("bus-1"), QStringLiteral("legs[0]"), QStringLiteral("dropped")},
                  {QStringLiteral("slot_data"), QStringLiteral("slot_3"), QStringLiteral("sources"),
                   QStringLiteral("reassigned")}}));
}

} // namespace
