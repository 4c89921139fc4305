// One slot's settings: its JSON form, copying, directives, saving and
// loading every stored button.

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"

#include "HotButtonTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace hotbutton_test;

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QVariantMap directive(const char *key, const char *id, int action)
{
    return {{QString::fromLatin1(key), QString::fromLatin1(id)}, {QStringLiteral("action"), action}};
}

class HotButtonDataTest : public HotButtonStoreTest
{
protected:
    void SetUp() override
    {
        HotButtonStoreTest::SetUp();
        audio.setStores(&stores);
        audio.loadFromStores(stores);
        ASSERT_EQ(audio.buses().size(), 2);
    }

    std::unique_ptr<HotButtonData> fromJson(const QJsonObject &json, AudioConfigManager *audioConfig = nullptr)
    {
        return std::unique_ptr<HotButtonData>(HotButtonData::fromJson(json, &config, audioConfig, nullptr));
    }

    AudioConfigManager audio;
};

TEST_F(HotButtonDataTest, EmptyJsonReadsAsAStoredButtonWithoutKeys)
{
    const auto data = fromJson({}, &audio);
    EXPECT_EQ(data->hotButtonId(), 0);
    EXPECT_EQ(data->desc(), QString());
    EXPECT_EQ(data->color(), QStringLiteral("#063e67"));
    EXPECT_TRUE(data->fadeOut());
    EXPECT_FALSE(data->fadeOthers());
    EXPECT_FALSE(data->letFade());
    EXPECT_FALSE(data->stopOnTakeover());
    EXPECT_EQ(data->fontSize(), 12);
    EXPECT_EQ(data->fontColor(), QStringLiteral("#ffffff"));
    EXPECT_TRUE(data->sources().isEmpty());
    EXPECT_TRUE(data->triggers().isEmpty());
    EXPECT_FALSE(data->isAssigned());
    EXPECT_EQ(data->busIds(), QStringList{audio.buses().first()->id()});

    // Without an audio configuration there is no bus to give; a bus the
    // configuration lacks is kept as it is.
    EXPECT_TRUE(fromJson({})->busIds().isEmpty());
    EXPECT_EQ(fromJson(parse(R"({"mixerIds": ["gone", ""]})"), &audio)->busIds(),
              (QStringList{QStringLiteral("gone"), QString()}));
}

TEST_F(HotButtonDataTest, NewButtonHasTheValuesOfAnEmptySlot)
{
    HotButtonData data(&config, 9, nullptr);
    EXPECT_TRUE(data.fadeOut());
    EXPECT_TRUE(data.fadeOthers());
    EXPECT_TRUE(data.letFade());
    EXPECT_EQ(data.fontSize(), 0);
    EXPECT_EQ(data.fontColor(), QString());
    EXPECT_EQ(data.levelLufs(), -16.0);
    EXPECT_EQ(data.tempoPercent(), 100);
    EXPECT_TRUE(data.busIds().isEmpty());

    const ctl::ReactionPolicy policy = data.reactionPolicy();
    EXPECT_EQ(policy.busMode, 1);
    EXPECT_EQ(policy.onRevoke, ctl::ReactionPolicy::Stop);
    EXPECT_EQ(policy.cutOut, 1);
    EXPECT_EQ(policy.fadeOutMs, 0);
    EXPECT_EQ(policy.fadeInMs, 0);
    EXPECT_FALSE(policy.transition.has_value());
}

TEST_F(HotButtonDataTest, LevelOffsetIsKeptWithinTwelveDecibelsOnEveryPath)
{
    const struct
    {
        double given, kept;
    } cases[] = {{30, 12}, {-40, -12}, {-3.5, -3.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        const auto read = fromJson({{QStringLiteral("levelOffsetDb"), c.given}});
        EXPECT_EQ(read->levelOffsetDb(), c.kept);
        EXPECT_EQ(read->levelLufs(), c.kept - 16.0);
        HotButtonData set(&config, 1, nullptr);
        set.setLevelOffsetDb(c.given);
        EXPECT_EQ(set.levelOffsetDb(), c.kept);
        HotButtonData copied(&config, 2, nullptr);
        copied.copyFrom(read.get());
        EXPECT_EQ(copied.levelOffsetDb(), c.kept);
    }
}

TEST_F(HotButtonDataTest, ColourIsWrittenAsStoredAndCopiedAsShown)
{
    HotButtonData data(&config, 4, nullptr);
    EXPECT_EQ(data.color(), QStringLiteral("#063e67"));
    EXPECT_EQ(data.toJson().value(QLatin1String("color")), QJsonValue(QString()));
    const std::unique_ptr<HotButtonData> copy(data.clone());
    EXPECT_EQ(copy->hotButtonId(), 4);
    EXPECT_EQ(copy->toJson().value(QLatin1String("color")), QJsonValue(QStringLiteral("#063e67")));

    // Copying keeps the slot.
    HotButtonData other(&config, 5, nullptr);
    other.copyFrom(copy.get());
    EXPECT_EQ(other.hotButtonId(), 5);
}

TEST_F(HotButtonDataTest, OnlyValidDirectivesAreKept)
{
    HotButtonData data(&config, 1, nullptr);
    QSignalSpy changed(&data, &HotButtonData::overlayDirectivesChanged);
    QVariantMap both = directive("overlayId", "o2", 1);
    both.insert(QStringLiteral("groupId"), QStringLiteral("g2"));
    QVariantMap extra = directive("groupId", "g1", 1);
    extra.insert(QStringLiteral("note"), QStringLiteral("kept as it is"));
    const QVariantList given = {directive("overlayId", "o1", 0), directive("groupId", "g0", 0), both, extra};
    data.setOverlayDirectives(given);
    EXPECT_EQ(data.overlayDirectives(), (QVariantList{given.first(), extra}));
    EXPECT_EQ(changed.count(), 1);
    data.setOverlayDirectives(given);
    EXPECT_EQ(changed.count(), 1);

    // The same list through the JSON form.
    const auto read = fromJson({{QStringLiteral("overlayDirectives"), QJsonArray::fromVariantList(given)}});
    EXPECT_EQ(read->overlayDirectives().size(), 2);

    data.addOverlayDirective(QString(), 0);
    data.addHideGroupDirective(QString());
    EXPECT_EQ(changed.count(), 1);
    data.addOverlayDirective(QStringLiteral("o1"), 7);
    data.addHideGroupDirective(QStringLiteral("g1"));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(data.overlayDirectives().last(), QVariant(directive("groupId", "g1", 1)));

    data.dropHideGroup(QStringLiteral("g1"));
    EXPECT_EQ(data.overlayDirectives(), (QVariantList{given.first(), directive("overlayId", "o1", 7)}));
}

TEST_F(HotButtonDataTest, SettersAnnounceOnlyChanges)
{
    HotButtonData data(&config, 1, nullptr);
    QSignalSpy desc(&data, &HotButtonData::descChanged);
    QSignalSpy buses(&data, &HotButtonData::busIdsChanged);
    QSignalSpy fontSize(&data, &HotButtonData::fontSizeChanged);
    QSignalSpy takeover(&data, &HotButtonData::stopOnTakeoverChanged);
    const auto total = [&] { return desc.count() + buses.count() + fontSize.count() + takeover.count(); };
    data.setDesc(QString());
    data.setBusIds({});
    data.setFontSize(0);
    data.setStopOnTakeover(false);
    EXPECT_EQ(total(), 0);
    data.setDesc(QStringLiteral("Goal"));
    data.setBusIds({QStringLiteral("b")});
    data.setFontSize(14);
    data.setStopOnTakeover(true);
    EXPECT_EQ(total(), 4);
    EXPECT_TRUE(data.isAssigned());
}

TEST_F(HotButtonDataTest, SavingNeedsOpenStoresAndChangesNothingWithout)
{
    Stores closed;
    HotButtonConfigManager storeless;
    storeless.setStores(&closed);
    for (HotButtonConfigManager *owner : {static_cast<HotButtonConfigManager *>(nullptr), &storeless}) {
        HotButtonData data(owner, 3, nullptr);
        data.setDesc(QStringLiteral("unsaved"));
        const QJsonObject before = data.toJson();
        EXPECT_FALSE(data.save());
        EXPECT_EQ(data.toJson(), before);

        MessageCapture log;
        EXPECT_TRUE(HotButtonData::loadSlots(owner, nullptr, nullptr).isEmpty());
        EXPECT_EQ(log.texts(QtWarningMsg, QStringLiteral("svl.slots.data")),
                  QStringList{QStringLiteral("Stores not available for loading hot buttons")});
    }
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT count(*) FROM hot_button")), QStringList{QStringLiteral("0")});
}

TEST_F(HotButtonDataTest, EveryFieldSurvivesSavingAndLoading)
{
    addCanvas(QStringLiteral("c1"));
    addCanvas(QStringLiteral("led"));
    addOverlay(QStringLiteral("o1"));
    addHideGroup(QStringLiteral("g1"));
    addMedia(QStringLiteral("song"), QStringLiteral("Audio"));
    addMedia(QStringLiteral("clip"), QStringLiteral("Video"));
    addCueSet(QStringLiteral("cues"), QStringLiteral("song"));

    HotButtonData data(&config, 31, nullptr);
    data.setDesc(QStringLiteral("Goal"));
    data.setColor(QStringLiteral("#aa0000"));
    data.setFadeOut(false);
    data.setFadeOthers(false);
    data.setLetFade(true);
    data.setStopOnTakeover(true);
    data.setLevelOffsetDb(-6.5);
    data.setFontSize(18);
    data.setFontColor(QStringLiteral("#00ff00"));
    data.setBusIds(busIds());
    data.setType(3);
    HotButtonSource song;
    song.kind = HotButtonSource::Audio;
    song.mediaEntryId = QStringLiteral("song");
    song.cueSetId = QStringLiteral("cues");
    song.tempoPercent = 150;
    song.wholeClipLoop = true;
    HotButtonSource clip;
    clip.kind = HotButtonSource::Video;
    clip.mediaEntryId = QStringLiteral("clip");
    clip.targets = {QStringLiteral("canvas:c1"), QStringLiteral("zone:led#s-left")};
    clip.fit = 2;
    clip.imageMode = 0;
    clip.imageDurationMs = 4000;
    HotButtonSource stream;
    stream.kind = HotButtonSource::Stream;
    stream.streamId = QStringLiteral("cam");
    stream.targets = {QStringLiteral("canvas:c1")};
    data.addSource(song);
    data.addSource(clip);
    data.addSource(stream);
    data.addOverlayDirective(QStringLiteral("o1"), 0);
    data.addHideGroupDirective(QStringLiteral("g1"));
    const QString trigger = data.addTrigger(HotButtonTrigger::OnMediaEnd);
    data.setTriggerAction(trigger, QStringLiteral("ShowGo"));
    data.setTriggerParams(trigger, {{QStringLiteral("showId"), QStringLiteral("s1")}});
    data.addTrigger(HotButtonTrigger::OnStop);
    ASSERT_TRUE(data.save());

    QObject parent;
    const QMap<int, HotButtonData *> loaded = HotButtonData::loadSlots(&config, &audio, &parent);
    ASSERT_EQ(loaded.keys(), QList<int>{31});
    EXPECT_EQ(loaded.value(31)->toJson(), data.toJson())
        << QJsonDocument(loaded.value(31)->toJson()).toJson().toStdString() << "\nsaved:\n"
        << QJsonDocument(data.toJson()).toJson().toStdString();
    EXPECT_EQ(loaded.value(31)->parent(), &parent);
    EXPECT_EQ(loaded.value(31)->tempoPercent(), 150);

    // Saving a draft copies it in first.
    HotButtonData draft(&config, 31, nullptr);
    draft.copyFrom(loaded.value(31));
    draft.setDesc(QStringLiteral("Edited"));
    ASSERT_TRUE(loaded.value(31)->save(&draft));
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT label FROM hot_button")), QStringList{QStringLiteral("Edited")});
}

TEST_F(HotButtonDataTest, TriggersAreWrittenOnlyWhenThereAreAny)
{
    HotButtonData data(&config, 1, nullptr);
    EXPECT_FALSE(data.toJson().contains(QLatin1String("triggers")));
    data.addTrigger(0);
    data.addTrigger(2);
    EXPECT_EQ(data.toJson().value(QLatin1String("triggers")).toArray().size(), 2);
}

} // namespace
