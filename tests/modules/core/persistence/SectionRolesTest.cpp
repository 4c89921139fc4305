#include "modules/core/persistence/SectionRoles.h"

#include "LegsTestSupport.h"
#include "PersistenceTestSupport.h"

#include <QHash>
#include <QPair>

#include <gtest/gtest.h>

using namespace persistence_test;

namespace {

// Canvas c1 has sections s-left (Left) and s-right (Right); c2 has none.
class FakeSectionRoles : public SectionRoles
{
public:
    QString roleOf(const QString &canvasId, const QString &sectionId) const override
    {
        ++roleOfCalls;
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

    mutable int roleOfCalls = 0;

private:
    QHash<QPair<QString, QString>, QString> m_roles{
        {{QStringLiteral("c1"), QStringLiteral("s-left")}, QStringLiteral("Left")},
        {{QStringLiteral("c1"), QStringLiteral("s-right")}, QStringLiteral("Right")},
    };
};

struct SaveCase
{
    bool withRoles;
    const char *canvasId;
    const char *sectionId;
    const char *role;
    bool unresolved;
};

TEST(SectionRoleForSave, CasesTable)
{
    const SaveCase cases[] = {
        {true, "c1", "s-left", "Left", false},
        {true, "c1", "role:Left", "Left", false},
        // A role that had no section when it was loaded is stored unchanged.
        {true, "c1", "role:Gone", "Gone", false},
        {false, "c1", "role:Left", "Left", false},
        // Sections belong to their canvas.
        {true, "c2", "s-left", "Unresolved s-left", true},
        {true, "c1", "0123456789ab", "Unresolved 01234567", true},
        {true, "c1", "abc", "Unresolved abc", true},
        {false, "c1", "s-left", "Unresolved s-left", true},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(std::string(c.canvasId) + " " + c.sectionId + (c.withRoles ? " with roles" : " without roles"));
        FakeSectionRoles fake;
        const SectionRoles *roles = c.withRoles ? &fake : nullptr;
        bool unresolved = !c.unresolved; // the call must set it either way
        EXPECT_EQ(sectionRoleForSave(roles, QString::fromUtf8(c.canvasId), QString::fromUtf8(c.sectionId), &unresolved),
                  QString::fromUtf8(c.role));
        EXPECT_EQ(unresolved, c.unresolved);
        // Without a flag to set the answer is the same.
        EXPECT_EQ(sectionRoleForSave(roles, QString::fromUtf8(c.canvasId), QString::fromUtf8(c.sectionId), nullptr),
                  QString::fromUtf8(c.role));
    }
}

TEST(SectionRoleForSave, RoleFormDoesNotConsultTheRoles)
{
    FakeSectionRoles fake;
    EXPECT_EQ(sectionRoleForSave(&fake, QStringLiteral("c1"), QStringLiteral("role:Left"), nullptr),
              QStringLiteral("Left"));
    EXPECT_EQ(fake.roleOfCalls, 0);
}

struct LoadCase
{
    bool withRoles;
    const char *canvasId;
    const char *role;
    const char *sectionId;
    const char *warning; // empty: nothing is logged
};

TEST(SectionIdForLoad, CasesTable)
{
    const LoadCase cases[] = {
        {true, "c1", "Left", "s-left", ""},
        {true, "c1", "Gone", "role:Gone", "section role \"Gone\" is unbound on canvas \"c1\""},
        {true, "c2", "Left", "role:Left", "section role \"Left\" is unbound on canvas \"c2\""},
        {false, "c1", "Left", "role:Left", ""},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(std::string(c.canvasId) + " " + c.role + (c.withRoles ? " with roles" : " without roles"));
        FakeSectionRoles fake;
        MessageCapture capture;
        EXPECT_EQ(sectionIdForLoad(c.withRoles ? &fake : nullptr, QString::fromUtf8(c.canvasId),
                                   QString::fromUtf8(c.role)),
                  QString::fromUtf8(c.sectionId));
        const QStringList expected =
            *c.warning ? QStringList{kConfigCategory + QStringLiteral(": ") + QString::fromUtf8(c.warning)}
                       : QStringList{};
        EXPECT_EQ(capture.allWarnings(), expected);
    }
}

TEST(SectionRoles, UnboundRoleSurvivesLoadAndSave)
{
    FakeSectionRoles fake;
    const QString loaded = sectionIdForLoad(&fake, QStringLiteral("c1"), QStringLiteral("Gone"));
    bool unresolved = true;
    EXPECT_EQ(sectionRoleForSave(&fake, QStringLiteral("c1"), loaded, &unresolved), QStringLiteral("Gone"));
    EXPECT_FALSE(unresolved);
}

struct RepairCase
{
    QList<QString> roles;
    QList<QString> repaired;
};

TEST(RepairSectionRoles, CasesTable)
{
    const RepairCase cases[] = {
        {{"Left", "", "Left", " ", "Left 2"}, {"Left", "Section 2", "Left 2", "Section 4", "Left 2 2"}},
        {{}, {}},
        {{"A", "A", "A"}, {"A", "A 2", "A 3"}},
        {{"A 2", "A", "A"}, {"A 2", "A", "A 3"}},
        // A blank role's generated name can collide with a named one too.
        {{"Section 2", ""}, {"Section 2", "Section 2 2"}},
        {{"", "", "Section 1"}, {"Section 1", "Section 2", "Section 1 2"}},
        // Names are kept as typed and compared exactly.
        {{" Left", "Left", "left"}, {" Left", "Left", "left"}},
    };
    for (const RepairCase &c : cases) {
        SCOPED_TRACE(QStringList(c.roles).join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(repairSectionRoles(c.roles), c.repaired);
    }
}

} // namespace
