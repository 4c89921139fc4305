#include "modules/core/usage/ShowUsageIndex.h"

#include "tests/modules/core/usage/FakeUsageProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

UsageRef ref(const char *kind, const char *label, const char *detail = "", const char *extra = "")
{
    return {QString::fromUtf8(kind), QString::fromUtf8(label), QString::fromUtf8(detail),
            QString::fromUtf8(extra)};
}

QString describe(const QList<UsageRef> &refs)
{
    QStringList parts;
    for (const UsageRef &r : refs)
        parts.append(r.kind + QLatin1Char('/') + r.label + QLatin1Char('/') + r.detail
                     + QLatin1Char('/') + r.extra);
    return parts.join(QStringLiteral(", "));
}

// Grouping: every reference of every provider, ordered by the fixed kinds of
// the target kind, then by first appearance; within a kind, in the order
// the providers (in registration order) gave them.
struct GroupCase
{
    const char *name;
    const char *targetKind;
    QList<QList<UsageRef>> perProvider;
    QList<UsageRef> expected;
};

void PrintTo(const GroupCase &c, std::ostream *os) { *os << c.name; }

class ShowUsageGrouping : public ::testing::TestWithParam<GroupCase>
{
};

TEST_P(ShowUsageGrouping, OrdersReferencesByDependentKind)
{
    const GroupCase &c = GetParam();
    const QString target = QString::fromUtf8(c.targetKind);
    const QString id = QStringLiteral("t1");

    ShowUsageIndex index;
    std::vector<std::unique_ptr<FakeUsageProvider>> providers;
    for (const QList<UsageRef> &answer : c.perProvider) {
        providers.push_back(std::make_unique<FakeUsageProvider>());
        providers.back()->answer(target, id, answer);
        index.addProvider(providers.back().get());
    }

    const QList<UsageRef> got = index.refs(target, id);
    EXPECT_EQ(got, c.expected) << qPrintable(describe(got));

    QStringList texts;
    for (const UsageRef &r : c.expected)
        texts.append(ShowUsageIndex::dependentText(r));
    EXPECT_EQ(index.dependentsOf(target, id), texts);
}

const GroupCase groupCases[] = {
    {"BusKindsInterleavedAcrossProviders", "bus",
     {{ref("sequence", "S1"), ref("hotButton", "H1"), ref("sequence", "S2")},
      {ref("canvasSound", "C1")},
      {ref("hotButton", "H2")}},
     {ref("hotButton", "H1"), ref("hotButton", "H2"), ref("canvasSound", "C1"),
      ref("sequence", "S1"), ref("sequence", "S2")}},
    {"Canvas", "canvas",
     {{ref("rotation", "R1"), ref("overlay", "O1")}, {ref("sequence", "S1"), ref("hotButton", "H1")}},
     {ref("hotButton", "H1"), ref("sequence", "S1"), ref("overlay", "O1"), ref("rotation", "R1")}},
    {"StreamKeepsDetails", "stream",
     {{ref("controller", "K1", "Key 3 step 1")},
      {ref("canvasIdle", "Main", "primary"), ref("canvasIdle", "Main", "backup")},
      {ref("hotButton", "H1")}},
     {ref("hotButton", "H1"), ref("canvasIdle", "Main", "primary"),
      ref("canvasIdle", "Main", "backup"), ref("controller", "K1", "Key 3 step 1")}},
    {"Section", "section",
     {{ref("rotation", "Main", "3"), ref("sequence", "S1"), ref("hotButton", "H1")}},
     {ref("hotButton", "H1"), ref("sequence", "S1"), ref("rotation", "Main", "3")}},
    {"OscTargetControllersFirstAndExtraCarried", "oscTarget",
     {{ref("hotButton", "1 · Goal", "On press", "/lights/goal")}, {ref("controller", "Deck")}},
     {ref("controller", "Deck"), ref("hotButton", "1 · Goal", "On press", "/lights/goal")}},
    {"BusOverlayComesAfterSequences", "bus",
     {{ref("overlay", "O1"), ref("sequence", "S1"), ref("hotButton", "H1")}},
     {ref("hotButton", "H1"), ref("sequence", "S1"), ref("overlay", "O1")}},
    {"UnlistedKindsFollowInOrderOfFirstAppearance", "bus",
     {{ref("mystery", "M1"), ref("hotButton", "H1")}, {ref("other", "X1"), ref("mystery", "M2")}},
     {ref("hotButton", "H1"), ref("mystery", "M1"), ref("mystery", "M2"), ref("other", "X1")}},
    {"UnknownTargetKindKeepsFirstAppearance", "media",
     {{ref("sequence", "S1"), ref("hotButton", "H1"), ref("sequence", "S2")}},
     {ref("sequence", "S1"), ref("sequence", "S2"), ref("hotButton", "H1")}},
    {"KindsCompareCaseSensitively", "bus",
     {{ref("HotButton", "X"), ref("hotButton", "H1")}},
     {ref("hotButton", "H1"), ref("HotButton", "X")}},
    {"TargetKindComparesCaseSensitively", "Bus",
     {{ref("sequence", "S1"), ref("hotButton", "H1")}},
     {ref("sequence", "S1"), ref("hotButton", "H1")}},
    {"NoProviderAnswers", "canvas", {{}, {}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShowUsageGrouping, ::testing::ValuesIn(groupCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Counts: one row per kind, listed kinds always present.
struct Row
{
    const char *kind;
    const char *label;
    int count;
};

struct CountCase
{
    const char *name;
    const char *targetKind;
    QList<UsageRef> refs;
    QList<Row> expected;
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class ShowUsageCounts : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(ShowUsageCounts, GivesOneRowPerDependentKind)
{
    const CountCase &c = GetParam();
    const QString target = QString::fromUtf8(c.targetKind);
    FakeUsageProvider provider;
    provider.answer(target, QStringLiteral("t1"), c.refs);
    ShowUsageIndex index;
    index.addProvider(&provider);

    const QVariantList rows = index.usageOf(target, QStringLiteral("t1"));
    ASSERT_EQ(rows.size(), c.expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap row = rows.at(i).toMap();
        EXPECT_EQ(row.keys(), (QStringList{QStringLiteral("count"), QStringLiteral("kind"),
                                           QStringLiteral("label")}));
        EXPECT_EQ(row.value(QStringLiteral("kind")).toString(), QString::fromUtf8(c.expected[i].kind));
        EXPECT_EQ(row.value(QStringLiteral("label")).toString(), QString::fromUtf8(c.expected[i].label));
        // Views compare it as a number; a string "0" would be truthy in a binding.
        EXPECT_EQ(row.value(QStringLiteral("count")).metaType().id(), QMetaType::Int);
        EXPECT_EQ(row.value(QStringLiteral("count")).toInt(), c.expected[i].count);
    }
}

const CountCase countCases[] = {
    {"UnusedBus", "bus", {},
     {{"hotButton", "Hot buttons", 0}, {"canvasSound", "Canvases (sound)", 0}, {"sequence", "Sequences", 0}}},
    {"UnusedCanvas", "canvas", {},
     {{"hotButton", "Hot buttons", 0}, {"sequence", "Sequences", 0}, {"overlay", "Overlays", 0},
      {"rotation", "Rotations", 0}}},
    {"UnusedStream", "stream", {},
     {{"hotButton", "Hot buttons", 0}, {"canvasIdle", "Canvases", 0}, {"controller", "Controllers", 0}}},
    {"UnusedSection", "section", {},
     {{"hotButton", "Hot buttons", 0}, {"sequence", "Sequences", 0}, {"rotation", "Rotations", 0}}},
    {"UnusedOscTarget", "oscTarget", {},
     {{"controller", "Controllers", 0}, {"hotButton", "Hot buttons", 0}}},
    {"BusWithAnOverlayGetsAFourthRow", "bus",
     {ref("hotButton", "H1"), ref("overlay", "O1"), ref("hotButton", "H2"), ref("canvasSound", "C1")},
     {{"hotButton", "Hot buttons", 2}, {"canvasSound", "Canvases (sound)", 1}, {"sequence", "Sequences", 0},
      {"overlay", "Overlays", 1}}},
    {"UnknownTargetNothingRefers", "media", {}, {}},
    {"UnknownTargetOnlyKindsThatOccur", "media",
     {ref("sequence", "S1"), ref("mystery", "M1"), ref("sequence", "S2")},
     {{"sequence", "Sequences", 2}, {"mystery", "mystery", 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShowUsageCounts, ::testing::ValuesIn(countCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShowUsageTexts, DependentTextPerKind)
{
    const QString dot = QString(QChar(0x00B7));
    const struct
    {
        UsageRef ref;
        QString text;
    } cases[] = {
        {ref("hotButton", "1 · Goal"), QStringLiteral("Hot button \"1 ") + dot + QStringLiteral(" Goal\"")},
        {ref("sequence", "Intro"), QStringLiteral("Sequence \"Intro\"")},
        {ref("canvasSound", "Main"), QStringLiteral("Canvas \"Main\" sound")},
        {ref("canvasIdle", "Main", "backup"), QStringLiteral("Canvas \"Main\"")},
        {ref("overlay", "Score"), QStringLiteral("Overlay \"Score\"")},
        {ref("controller", "Deck", "Key 1"), QStringLiteral("Controller \"Deck\"")},
        {ref("rotation", "Main", "3"), QStringLiteral("Rotation \"Main\" ") + dot + QStringLiteral(" lane 3")},
        {ref("rotation", "Main"), QStringLiteral("Rotation \"Main\"")},
        // Placeholders inside names are text, not placeholders.
        {ref("rotation", "50%2 off", "3"), QStringLiteral("Rotation \"50%2 off\" ") + dot + QStringLiteral(" lane 3")},
        {ref("rotation", "%1", "%2"), QStringLiteral("Rotation \"%1\" ") + dot + QStringLiteral(" lane %2")},
        {ref("hotButton", "%1 and %2"), QStringLiteral("Hot button \"%1 and %2\"")},
        {ref("mystery", "Thing", "d", "e"), QStringLiteral("Thing")},
        {ref("Rotation", "Main", "3"), QStringLiteral("Main")},
        {ref("", "Bare"), QStringLiteral("Bare")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShowUsageIndex::dependentText(c.ref), c.text) << qPrintable(describe({c.ref}));
}

TEST(ShowUsageTexts, GroupLabelPerKind)
{
    const struct
    {
        const char *kind;
        const char *label;
    } cases[] = {
        {"hotButton", "Hot buttons"}, {"sequence", "Sequences"}, {"canvasSound", "Canvases (sound)"},
        {"canvasIdle", "Canvases"},   {"overlay", "Overlays"},   {"controller", "Controllers"},
        {"rotation", "Rotations"},    {"mystery", "mystery"},    {"Sequence", "Sequence"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShowUsageIndex::labelFor(QString::fromUtf8(c.kind)), QString::fromUtf8(c.label)) << c.kind;
}

// Registration, change announcements and the way out.
class ShowUsageProviders : public ::testing::Test
{
protected:
    ShowUsageProviders()
    {
        hotButtons.answer(QStringLiteral("bus"), QStringLiteral("b1"), {ref("hotButton", "H1")});
        sequences.answer(QStringLiteral("bus"), QStringLiteral("b1"), {ref("sequence", "S1")});
    }

    FakeUsageProvider hotButtons;
    FakeUsageProvider sequences;
    ShowUsageIndex index;
    QSignalSpy changed{&index, &ShowUsageIndex::usageChanged};
};

TEST_F(ShowUsageProviders, EachNewProviderIsAnnouncedOnce)
{
    index.addProvider(&hotButtons);
    EXPECT_EQ(changed.count(), 1);
    index.addProvider(&hotButtons);
    index.addProvider(nullptr);
    EXPECT_EQ(changed.count(), 1);
    index.addProvider(&sequences);
    EXPECT_EQ(changed.count(), 2);

    // Registered once: its answers are not doubled.
    EXPECT_EQ(index.refs(QStringLiteral("bus"), QStringLiteral("b1")),
              (QList<UsageRef>{ref("hotButton", "H1"), ref("sequence", "S1")}));
}

TEST_F(ShowUsageProviders, ProviderChangesAreAnnounced)
{
    index.addProvider(&hotButtons);
    index.addProvider(&sequences);
    changed.clear();

    sequences.announceChange();
    hotButtons.announceChange();
    sequences.announceChange();
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ShowUsageProviders, EveryQueryAsksEveryProviderAnewWithTheIdUnchanged)
{
    index.addProvider(&sequences);
    index.addProvider(&hotButtons);

    // Registration order decides the order within a kind.
    FakeUsageProvider moreHotButtons;
    moreHotButtons.answer(QStringLiteral("oscTarget"), QStringLiteral("*"), {ref("hotButton", "H9")});
    hotButtons.answer(QStringLiteral("oscTarget"), QStringLiteral("*"), {ref("hotButton", "H1")});
    index.addProvider(&moreHotButtons);
    EXPECT_EQ(index.refs(QStringLiteral("oscTarget"), QStringLiteral("*")),
              (QList<UsageRef>{ref("hotButton", "H1"), ref("hotButton", "H9")}));
    EXPECT_EQ(sequences.asked, QStringList{QStringLiteral("oscTarget|*")});
    EXPECT_EQ(moreHotButtons.asked, QStringList{QStringLiteral("oscTarget|*")});

    // Nothing is cached: a changed answer shows in the next query.
    EXPECT_EQ(index.dependentsOf(QStringLiteral("bus"), QStringLiteral("b1")),
              (QStringList{QStringLiteral("Hot button \"H1\""), QStringLiteral("Sequence \"S1\"")}));
    sequences.answer(QStringLiteral("bus"), QStringLiteral("b1"), {ref("sequence", "S1"), ref("sequence", "S2")});
    EXPECT_EQ(index.dependentsOf(QStringLiteral("bus"), QStringLiteral("b1")),
              (QStringList{QStringLiteral("Hot button \"H1\""), QStringLiteral("Sequence \"S1\""),
                           QStringLiteral("Sequence \"S2\"")}));
    EXPECT_EQ(sequences.asked.size(), 3);
}

TEST_F(ShowUsageProviders, ClearedProvidersNoLongerReachTheIndex)
{
    index.addProvider(&hotButtons);
    index.addProvider(&sequences);
    changed.clear();

    index.clearProviders();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(hotButtons.onUsageChanged);
    EXPECT_FALSE(sequences.onUsageChanged);
    hotButtons.announceChange();
    EXPECT_EQ(changed.count(), 0);

    hotButtons.asked.clear();
    EXPECT_TRUE(index.refs(QStringLiteral("bus"), QStringLiteral("b1")).isEmpty());
    EXPECT_TRUE(index.dependentsOf(QStringLiteral("bus"), QStringLiteral("b1")).isEmpty());
    const QVariantList rows = index.usageOf(QStringLiteral("bus"), QStringLiteral("b1"));
    ASSERT_EQ(rows.size(), 3);
    for (const QVariant &row : rows)
        EXPECT_EQ(row.toMap().value(QStringLiteral("count")).toInt(), 0);
    EXPECT_TRUE(hotButtons.asked.isEmpty());

    // A provider can be registered again afterwards.
    index.addProvider(&hotButtons);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(index.refs(QStringLiteral("bus"), QStringLiteral("b1")), QList<UsageRef>{ref("hotButton", "H1")});
}

TEST(ShowUsageLifetime, ProviderThatOutlivesTheIndexCallsIntoNothing)
{
    FakeUsageProvider provider;
    int announcements = 0;
    {
        ShowUsageIndex index;
        QObject::connect(&index, &ShowUsageIndex::usageChanged, [&] { ++announcements; });
        index.addProvider(&provider);
        provider.announceChange();
        EXPECT_EQ(announcements, 2);
    }
    ASSERT_TRUE(provider.onUsageChanged);
    provider.announceChange();
    EXPECT_EQ(announcements, 2);
}

TEST(ShowUsageLifetime, ProvidersAreFoundThroughTheirInterface)
{
    FakeUsageProvider provider;
    QObject *object = &provider;
    EXPECT_EQ(qobject_cast<UsageProvider *>(object), static_cast<UsageProvider *>(&provider));
    QObject plain;
    EXPECT_EQ(qobject_cast<UsageProvider *>(&plain), nullptr);
}

} // namespace
