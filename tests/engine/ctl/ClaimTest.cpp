#include "engine/ctl/Claim.h"
#include "engine/show/Claim.h"
#include "engine/show/OutputIdMetaType.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(ClaimTest, DefaultClaimPlaysAMediaSourceOnceNow)
{
    const show::Claim claim;
    EXPECT_EQ(claim.priority, 0);
    EXPECT_TRUE(claim.timing.now);
    EXPECT_TRUE(claim.outputs.isEmpty());
    EXPECT_EQ(claim.startOffsetNs, 0);
    EXPECT_EQ(claim.source.kind, show::SourceSpec::Media);
    EXPECT_EQ(claim.source.playback.loopCount, 1);
    EXPECT_EQ(claim.source.playback.stillNs, 0);
    EXPECT_FALSE(claim.source.playback.holdAtEnd);
    EXPECT_EQ(claim.source.tempoPercent, 100);
    EXPECT_EQ(claim.source.knownDurationNs, -1);
    EXPECT_EQ(claim.source.rate, 0.0);

    const ctl::ReactionPolicy &reaction = claim.reaction;
    EXPECT_EQ(reaction.busMode, 0);
    EXPECT_EQ(reaction.onRevoke, ctl::ReactionPolicy::Hold);
    EXPECT_EQ(reaction.cutOut, 0);
    EXPECT_EQ(reaction.fadeOutMs, -1);
    EXPECT_EQ(reaction.fadeInMs, 0);
    EXPECT_FALSE(reaction.transition.has_value());
}

// Claims are posted across threads by value: a copy must not share its
// lists with the claim it came from.
TEST(ClaimTest, ChangingACopyLeavesTheOriginal)
{
    show::Claim claim;
    claim.id = QStringLiteral("slot_1:a");
    claim.outputs = {ctl::OutputId{ctl::OutputId::Canvas, "main"}};
    claim.source.audioBusIds = {QStringLiteral("pa")};
    claim.layers.hideLanes = {QStringLiteral("lower")};

    show::Claim copy = claim;
    copy.outputs.append(ctl::OutputId{ctl::OutputId::Bus, "pa"});
    copy.outputs[0].id = "other";
    copy.source.audioBusIds.clear();
    copy.layers.hideLanes.append(QStringLiteral("upper"));
    copy.reaction.extraSettings[0] = 7;

    ASSERT_EQ(claim.outputs.size(), 1);
    EXPECT_EQ(claim.outputs[0], (ctl::OutputId{ctl::OutputId::Canvas, "main"}));
    EXPECT_EQ(claim.source.audioBusIds, QList<QString>{QStringLiteral("pa")});
    EXPECT_EQ(claim.layers.hideLanes, QList<QString>{QStringLiteral("lower")});
    EXPECT_EQ(claim.reaction.extraSettings[0], 0);

    ctl::Claim held;
    held.outputs = {{ctl::OutputId::Canvas, "main"}};
    ctl::Claim heldCopy = held;
    heldCopy.outputs.push_back({ctl::OutputId::Bus, "pa"});
    EXPECT_EQ(held.outputs.size(), 1u);
}

TEST(ClaimTest, OutputIdTravelsInQueuedSignalsUnderItsName)
{
    show::registerOutputIdMetaType();
    show::registerOutputIdMetaType();
    const QMetaType type = QMetaType::fromName("ctl::OutputId");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<ctl::OutputId>());

    const ctl::OutputId zone = ctl::OutputId::zone("board", "s1");
    const QVariant value = QVariant::fromValue(zone);
    EXPECT_EQ(value.value<ctl::OutputId>(), zone);
}

} // namespace
