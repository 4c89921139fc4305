// A button's sources: the source record and its JSON form, and the
// operations that add, remove, reorder and edit them with one designated
// audio source.

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonSource.h"
#include "modules/library/MediaLibraryManager.h"

#include "HotButtonTestSupport.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using namespace hotbutton_test;

std::optional<HotButtonSource> read(const char *json)
{
    return HotButtonSource::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

HotButtonSource source(int kind, const char *id = "")
{
    HotButtonSource s;
    s.kind = kind;
    s.id = QString::fromLatin1(id);
    return s;
}

TEST(HotButtonSourceRecord, ReadingRepairsOrRefuses)
{
    EXPECT_FALSE(read(R"({"kind": "Audio"})"));
    EXPECT_FALSE(read(R"({"id": "x"})"));
    const std::optional<HotButtonSource> plain = read(R"({"kind": "audio"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, HotButtonSource());

    const struct
    {
        const char *json;
        int tempoPercent;
    } tempos[] = {{R"({"kind": "audio", "tempoPercent": 20})", 50},
                  {R"({"kind": "audio", "tempoPercent": 250})", 200},
                  {R"({"kind": "audio", "tempoPercent": 120})", 120}};
    for (const auto &c : tempos) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json)->tempoPercent, c.tempoPercent);
    }

    const struct
    {
        const char *json;
        QStringList targets;
        int fit;
    } videos[] = {
        {R"({"kind": "video", "canvasIds": ["c1"]})", {QStringLiteral("canvas:c1")}, 0},
        {R"({"kind": "video", "targets": ["canvas:c2"], "canvasIds": ["c1"]})", {QStringLiteral("canvas:c2")}, 0},
        {R"({"kind": "video", "targets": ["zone:led#s1", "c3", "", 5]})",
         {QStringLiteral("zone:led#s1"), QStringLiteral("canvas:c3")}, 0},
        {R"({"kind": "video", "tileMode": 2, "fit": 0})", {}, 1},
        {R"({"kind": "video", "tileMode": 3, "fit": 2})", {}, 0},
        {R"({"kind": "stream", "fit": 7})", {}, 0},
    };
    for (const auto &c : videos) {
        SCOPED_TRACE(c.json);
        const std::optional<HotButtonSource> video = read(c.json);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->targets, c.targets);
        EXPECT_EQ(video->fit, c.fit);
    }

    const QList<HotButtonSource> list = HotButtonSource::listFromJson(
        QJsonDocument::fromJson(R"([3, {"kind": "picture"}, {"kind": "video", "id": "v"}])").array());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().id, QStringLiteral("v"));
}

TEST(HotButtonSourceRecord, WritingKeepsEachKindToItsOwnKeys)
{
    HotButtonSource video = source(HotButtonSource::Video, "v");
    video.targets = {QStringLiteral("canvas:c1"), QStringLiteral("zone:c1#s1"), QStringLiteral("layer:c1#l")};
    video.imageDurationMs = 0;
    const QJsonObject written = video.toJson();
    EXPECT_EQ(written.value(QLatin1String("canvasIds")).toArray(), QJsonArray{QStringLiteral("c1")});
    EXPECT_EQ(written.value(QLatin1String("imageDurationMs")), QJsonValue(0));
    EXPECT_FALSE(written.contains(QLatin1String("tempoPercent")));
    EXPECT_FALSE(written.contains(QLatin1String("streamId")));
    EXPECT_FALSE(written.contains(QLatin1String("wholeClipLoop")));
    EXPECT_EQ(HotButtonSource::fromJson(written), video);

    HotButtonSource audio = source(HotButtonSource::Audio, "a");
    audio.targets = {QStringLiteral("canvas:c1")};
    audio.wholeClipLoop = true;
    const QJsonObject audioJson = audio.toJson();
    EXPECT_EQ(audioJson.keys(), (QStringList{QStringLiteral("cueSetId"), QStringLiteral("id"), QStringLiteral("kind"),
                                             QStringLiteral("mediaEntryId"), QStringLiteral("tempoPercent"),
                                             QStringLiteral("wholeClipLoop")}));

    HotButtonSource stream = source(HotButtonSource::Stream, "s");
    stream.streamId = QStringLiteral("cam");
    EXPECT_EQ(HotButtonSource::fromJson(stream.toJson()), stream);
}

TEST(HotButtonSourceRecord, WhoCanGiveTheSound)
{
    const struct
    {
        const char *name;
        int kind;
        int imageMode;
        std::optional<int> durationMs;
        bool canProvide;
    } cases[] = {
        {"audio", HotButtonSource::Audio, 0, 1000, true},
        {"stream", HotButtonSource::Stream, 0, 1000, true},
        {"held video", HotButtonSource::Video, 1, std::nullopt, true},
        {"timed still", HotButtonSource::Video, 0, std::nullopt, false},
        {"still with a duration", HotButtonSource::Video, 1, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HotButtonSource s = source(c.kind);
        s.imageMode = c.imageMode;
        s.imageDurationMs = c.durationMs;
        EXPECT_EQ(s.canProvideAudio(), c.canProvide);
    }
}

class SourceListTest : public HotButtonStoreTest
{
protected:
    void SetUp() override
    {
        HotButtonStoreTest::SetUp();
        ASSERT_TRUE(library.initialize(stores.arena.databaseName()));
        config.setMediaLibrary(&library);
        audio.setStores(&stores);
        audio.loadFromStores(stores);
        ASSERT_EQ(audio.buses().size(), 2);
        addMedia(QStringLiteral("song"), QStringLiteral("Audio"), QStringLiteral("song.wav"));
        addMedia(QStringLiteral("song2"), QStringLiteral("Audio"), QStringLiteral("song2.wav"));
        addMedia(QStringLiteral("clip"), QStringLiteral("Video"), QStringLiteral("clip.mov"));
        addMedia(QStringLiteral("still"), QStringLiteral("Image"), QStringLiteral("still.png"));
        addCueSet(QStringLiteral("cues"), QStringLiteral("song"));
    }

    // The signals of the source list, by name, in the order emitted.
    void watch(HotButtonData *data)
    {
        const auto record = [this, data](const char *name, auto signal) {
            QObject::connect(data, signal, data, [this, name] { emitted << QLatin1String(name); });
        };
        record("sources", &HotButtonData::sourcesChanged);
        record("mediaItems", &HotButtonData::mediaItemsChanged);
        record("tempo", &HotButtonData::tempoPercentChanged);
        record("audioSourceId", &HotButtonData::audioSourceIdChanged);
        record("busIds", &HotButtonData::busIdsChanged);
    }
    QStringList take() { return std::exchange(emitted, {}); }
    QStringList sourceSignals() const
    {
        return {QStringLiteral("sources"), QStringLiteral("mediaItems"), QStringLiteral("tempo")};
    }

    MediaLibraryManager library;
    AudioConfigManager audio;
    QStringList emitted;
};

TEST_F(SourceListTest, TheFirstAudioSourceIsDesignatedAndItsRemovalPassesItOn)
{
    HotButtonData data(&config, 1, nullptr);
    data.setBusIds({QStringLiteral("b")});
    data.addTrigger(HotButtonTrigger::OnPress);
    EXPECT_TRUE(data.triggersOnly());
    watch(&data);
    // Whether a press only fires triggers follows the sources.
    QSignalSpy triggers(&data, &HotButtonData::triggersChanged);
    const QString video = data.addSource(source(HotButtonSource::Video, "v"));
    EXPECT_EQ(take(), sourceSignals());
    EXPECT_EQ(triggers.count(), 1);
    EXPECT_FALSE(data.triggersOnly());
    EXPECT_TRUE(data.audioSourceId().isEmpty());
    const QString first = data.addSource(source(HotButtonSource::Audio));
    EXPECT_EQ(take(), QStringList{QStringLiteral("audioSourceId")} + sourceSignals());
    const QString second = data.addSource(source(HotButtonSource::Audio, "a2"));
    EXPECT_EQ(data.audioSourceId(), first);
    EXPECT_EQ(first.size(), 36);
    take();

    data.removeSource(QStringLiteral("nobody"));
    EXPECT_TRUE(take().isEmpty());
    data.removeSource(first);
    EXPECT_EQ(data.audioSourceId(), second);
    EXPECT_EQ(take(), QStringList{QStringLiteral("audioSourceId")} + sourceSignals());
    data.removeSource(second);
    EXPECT_TRUE(data.audioSourceId().isEmpty());
    EXPECT_EQ(take(), QStringList{QStringLiteral("audioSourceId")} + sourceSignals());
    EXPECT_EQ(data.designatedAudioSource(), nullptr);
    EXPECT_EQ(data.sources().size(), 1);
    EXPECT_EQ(data.sources().first().id, video);
}

TEST_F(SourceListTest, MovingAndEditingSources)
{
    HotButtonData data(&config, 1, nullptr);
    data.addSource(source(HotButtonSource::Video, "a"));
    data.addSource(source(HotButtonSource::Video, "b"));
    data.addSource(source(HotButtonSource::Video, "c"));
    watch(&data);
    const auto ids = [&data] {
        QStringList list;
        for (const HotButtonSource &s : data.sources())
            list << s.id;
        return list;
    };
    data.moveSource(QStringLiteral("b"), 0);
    data.moveSource(QStringLiteral("c"), 5);
    EXPECT_TRUE(take().isEmpty());
    data.moveSource(QStringLiteral("b"), -5);
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(take(), sourceSignals());

    data.setSourceTempoPercent(QStringLiteral("a"), 10);
    EXPECT_EQ(data.sources().at(1).tempoPercent, 50);
    data.setSourceTempoPercent(QStringLiteral("a"), 500);
    EXPECT_EQ(data.sources().at(1).tempoPercent, 200);
    data.setSourceFit(QStringLiteral("a"), 5);
    EXPECT_EQ(data.sources().at(1).fit, 0);
    data.setSourceImageDurationMs(QStringLiteral("a"), 3000);
    EXPECT_EQ(data.sources().at(1).imageDurationMs, 3000);
    data.setSourceImageDurationMs(QStringLiteral("a"), 0);
    EXPECT_FALSE(data.sources().at(1).imageDurationMs.has_value());
    take();
    // Edits are not compared: the same value is announced again.
    data.setSourceWholeClipLoop(QStringLiteral("a"), false);
    EXPECT_EQ(take(), sourceSignals());
    data.setSourceCueSetId(QStringLiteral("nobody"), QStringLiteral("x"));
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(SourceListTest, TempoBelongsToTheDesignatedSource)
{
    HotButtonData silent(&config, 1, nullptr);
    silent.addSource(source(HotButtonSource::Video, "v"));
    watch(&silent);
    silent.setTempoPercent(120);
    EXPECT_EQ(take(), QStringList{QStringLiteral("tempo")});
    EXPECT_EQ(silent.tempoPercent(), 100);
    EXPECT_EQ(silent.sources().first().tempoPercent, 100);

    HotButtonData sounding(&config, 2, nullptr);
    sounding.addSource(source(HotButtonSource::Audio, "a"));
    watch(&sounding);
    sounding.setTempoPercent(300);
    EXPECT_EQ(sounding.tempoPercent(), 200);
    EXPECT_EQ(take(), (QStringList{QStringLiteral("tempo"), QStringLiteral("sources")}));
    sounding.setTempoPercent(200);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(SourceListTest, LibraryEntriesBecomeSourcesOfTheirKind)
{
    HotButtonData data(&config, 1, nullptr);
    for (const QString &refused : {QString(), QStringLiteral("unknown")})
        EXPECT_TRUE(data.addSourceFromMedia(refused).isEmpty());
    HotButtonConfigManager libraryless;
    HotButtonData orphan(&libraryless, 2, nullptr);
    EXPECT_TRUE(orphan.addSourceFromMedia(QStringLiteral("song")).isEmpty());
    EXPECT_TRUE(data.sources().isEmpty());

    const QString song = data.addSourceFromMedia(QStringLiteral("song"));
    const QString still = data.addSourceFromMedia(QStringLiteral("still"));
    const QString clip = data.addSourceFromMedia(QStringLiteral("clip"));
    ASSERT_EQ(data.sources().size(), 3);
    EXPECT_EQ(data.sources().at(0).kind, HotButtonSource::Audio);
    EXPECT_EQ(data.sources().at(0).cueSetId, QStringLiteral("cues"));
    EXPECT_EQ(data.sources().at(1).kind, HotButtonSource::Video);
    EXPECT_EQ(data.sources().at(1).imageMode, 1);
    EXPECT_EQ(data.audioSourceId(), song);
    EXPECT_EQ(data.filename(), QStringLiteral("/m/song.wav"));
    EXPECT_EQ(data.cueSetId(), QStringLiteral("cues"));

    // Stills give no sound; a video without targets is shown nowhere yet.
    QStringList optionIds;
    for (const QVariant &option : data.audioSourceOptions())
        optionIds << option.toMap().value(QStringLiteral("sourceId")).toString();
    EXPECT_EQ(optionIds, (QStringList{song, clip}));
    EXPECT_EQ(data.audioSourceOptions().first().toMap().value(QStringLiteral("name")), QVariant(QStringLiteral("song.wav")));
    EXPECT_EQ(data.mediaItemsVariant().size(), 2);
    EXPECT_TRUE(data.hasVideoMedia());
    EXPECT_FALSE(data.hasLiveStream());
}

TEST_F(SourceListTest, VideoItemsFollowTheTargetsCanvases)
{
    HotButtonData data(&config, 1, nullptr);
    data.setBusIds({QStringLiteral("b1")});
    HotButtonSource video = source(HotButtonSource::Video, "v");
    video.mediaEntryId = QStringLiteral("clip");
    video.targets = {QStringLiteral("canvas:A"), QStringLiteral("zone:B#s1")};
    data.addSource(video);
    HotButtonSource stream = source(HotButtonSource::Stream, "s");
    stream.streamId = QStringLiteral("cam");
    stream.targets = {QStringLiteral("canvas:A"), QStringLiteral("canvas:C")};
    data.addSource(stream);

    QStringList canvases;
    for (const QVariant &item : data.mediaItemsVariant())
        canvases << item.toMap().value(QStringLiteral("canvasId")).toString();
    EXPECT_EQ(canvases, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(data.mediaItemForOutput(QStringLiteral("B")),
              (QVariantMap{{QStringLiteral("canvasId"), QStringLiteral("B")},
                           {QStringLiteral("outputType"), QStringLiteral("Video")},
                           {QStringLiteral("mediaEntryId"), QStringLiteral("clip")}}));
    EXPECT_TRUE(data.mediaItemForOutput(QStringLiteral("C")).isEmpty());
    EXPECT_EQ(data.targets(), (QStringList{QStringLiteral("b1"), QStringLiteral("canvas:A"),
                                           QStringLiteral("zone:B#s1"), QStringLiteral("canvas:C")}));
    EXPECT_TRUE(data.hasLiveStream());

    EXPECT_FALSE(data.removeStreamSources(QStringLiteral("other")));
    EXPECT_TRUE(data.removeStreamSources(QStringLiteral("cam")));
    EXPECT_FALSE(data.hasLiveStream());
}

// A file dropped on an empty slot is heard at once, not only after the
// button has been loaded again.
TEST_F(SourceListTest, AFirstAudioSourceOnABuslessButtonPlaysOnTheFirstBus)
{
    const QString defaultBus = audio.buses().at(0)->id();
    const QString secondBus = audio.buses().at(1)->id();
    config.setAudioConfig(&audio);

    HotButtonData fresh(&config, 6, nullptr);
    watch(&fresh);
    fresh.addSourceFromMedia(QStringLiteral("song"));
    EXPECT_EQ(fresh.busIds(), QStringList{defaultBus});
    EXPECT_EQ(take(), (QStringList{QStringLiteral("audioSourceId"), QStringLiteral("busIds")} + sourceSignals()));
    ASSERT_TRUE(fresh.save());
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT slot_id, bus_id, position FROM hot_button_bus")),
              QStringList{QStringLiteral("6|%1|0").arg(defaultBus)});
    QObject parent;
    EXPECT_EQ(HotButtonData::loadSlots(&config, &audio, &parent).value(6)->busIds(), QStringList{defaultBus});

    HotButtonData chosen(&config, 7, nullptr);
    chosen.setBusIds({secondBus});
    chosen.addSourceFromMedia(QStringLiteral("song"));
    EXPECT_EQ(chosen.busIds(), QStringList{secondBus});

    // A picture gives no sound and so no bus.
    HotButtonData picture(&config, 8, nullptr);
    picture.addSourceFromMedia(QStringLiteral("still"));
    EXPECT_TRUE(picture.busIds().isEmpty());

    HotButtonConfigManager withoutAudio;
    withoutAudio.setMediaLibrary(&library);
    HotButtonData unrouted(&withoutAudio, 9, nullptr);
    unrouted.addSourceFromMedia(QStringLiteral("song"));
    EXPECT_TRUE(unrouted.busIds().isEmpty());
}

// A pasted source keeps the button savable.
TEST_F(SourceListTest, ASourceAddedWithAnIdInUseGetsANewOne)
{
    HotButtonData data(&config, 3, nullptr);
    HotButtonSource copy = source(HotButtonSource::Video, "same");
    const QString first = data.addSource(copy);
    const QString second = data.addSource(copy);
    EXPECT_EQ(first, QStringLiteral("same"));
    EXPECT_NE(second, first);
    EXPECT_EQ(data.sources().at(1).id, second);
    ASSERT_TRUE(data.save());
    EXPECT_EQ(rows(arena(), QStringLiteral("SELECT count(*) FROM hot_button_source WHERE slot_id = 3")),
              QStringList{QStringLiteral("2")});
}

} // namespace
