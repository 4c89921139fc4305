#include "modules/core/persistence/SectionRoles.h"
#include "modules/core/persistence/TargetRows.h"

#include "PersistenceTestSupport.h"

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

// Canvas "led" has the section "s-left" with the role Left.
class OneSectionRoles : public SectionRoles
{
public:
    QString roleOf(const QString &canvasId, const QString &sectionId) const override
    {
        return canvasId == QLatin1String("led") && sectionId == QLatin1String("s-left") ? QStringLiteral("Left")
                                                                                          : QString();
    }
    QString sectionOf(const QString &canvasId, const QString &role) const override
    {
        return canvasId == QLatin1String("led") && role == QLatin1String("Left") ? QStringLiteral("s-left")
                                                                                 : QString();
    }
    bool isConflicted(const QString &, const QString &) const override { return false; }
};

TEST(TargetRowFromKey, CasesTable)
{
    const struct
    {
        const char *key;
        bool withRoles;
        bool row;
        const char *canvasId;
        const char *role; // nullptr: the whole canvas
        bool unbound;
    } cases[] = {
        {"canvas:c1", true, true, "c1", nullptr, false},
        {"c9", true, true, "c9", nullptr, false},
        {"zone:led#s-left", true, true, "led", "Left", false},
        {"zone:led#s-left", false, true, "led", "Unresolved s-left", true},
        {"zone:led#0123456789", true, true, "led", "Unresolved 01234567", true},
        {"zone:led#role:Home end", true, true, "led", "Home end", false},
        {"zone:a#b#s-left", true, true, "a#b", "Unresolved s-left", true},
        {"zone:led", true, true, "led", "Unresolved ", true},
        {"", true, false, "", nullptr, false},
        {"bus:b1", true, false, "", nullptr, false},
        {"layer:led#lane", true, false, "", nullptr, false},
    };
    const OneSectionRoles roles;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.withRoles ? " with roles" : " without roles"));
        const std::optional<TargetRow> row = targetRowFromKey(QString::fromUtf8(c.key), c.withRoles ? &roles : nullptr);
        ASSERT_EQ(row.has_value(), c.row);
        if (!row)
            continue;
        EXPECT_EQ(row->canvasId, QString::fromUtf8(c.canvasId));
        if (c.role)
            EXPECT_EQ(row->sectionRole, QVariant(QString::fromUtf8(c.role)));
        else
            EXPECT_TRUE(row->sectionRole.isNull());
        EXPECT_EQ(row->unbound, c.unbound);
    }
}

TEST(TargetKeyFromRow, RolesTurnBackIntoSectionsOrPlaceholders)
{
    const OneSectionRoles roles;
    MessageCapture log;
    EXPECT_EQ(targetKeyFromRow(QStringLiteral("c1"), QVariant(), &roles), QStringLiteral("canvas:c1"));
    EXPECT_EQ(targetKeyFromRow(QStringLiteral("led"), QStringLiteral("Left"), &roles), QStringLiteral("zone:led#s-left"));
    EXPECT_TRUE(log.allWarnings().isEmpty());

    EXPECT_EQ(targetKeyFromRow(QStringLiteral("led"), QStringLiteral("Gone"), &roles),
              QStringLiteral("zone:led#role:Gone"));
    EXPECT_EQ(log.allWarnings(),
              QStringList{kConfigCategory + QStringLiteral(": section role \"Gone\" is unbound on canvas \"led\"")});
    EXPECT_EQ(targetKeyFromRow(QStringLiteral("led"), QStringLiteral("Left"), nullptr),
              QStringLiteral("zone:led#role:Left"));
    EXPECT_EQ(log.allWarnings().size(), 1);

    // A placeholder survives the way back unchanged.
    const std::optional<TargetRow> again = targetRowFromKey(QStringLiteral("zone:led#role:Gone"), &roles);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sectionRole, QVariant(QStringLiteral("Gone")));
    EXPECT_FALSE(again->unbound);
}

} // namespace
