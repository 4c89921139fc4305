#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButtonClaimBuilder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace HotButtonClaimBuilder;

namespace {

HotButtonSource source(int kind, const QString &id, const QStringList &targets = {}, const QString &streamId = {})
{
    HotButtonSource s;
    s.kind = kind;
    s.id = id;
    s.targets = targets;
    s.streamId = streamId;
    if (kind != HotButtonSource::Stream)
        s.mediaEntryId = QStringLiteral("m-") + id;
    return s;
}

QString outputKeys(const show::Claim &claim)
{
    QStringList keys;
    for (const ctl::OutputId &output : claim.outputs)
        keys << QString::fromStdString(output.toKey());
    return keys.join(QLatin1Char(','));
}

// One line per claim: id, owner, outputs, source kind/location/canvases/buses,
// and whether it carries the effect's layers.
QStringList describe(const QList<show::Claim> &claims)
{
    QStringList lines;
    for (const show::Claim &claim : claims) {
        lines << QStringLiteral("%1|%2|%3|%4:%5|%6|%7|%8")
                     .arg(claim.id, claim.owner, outputKeys(claim))
                     .arg(claim.source.kind)
                     .arg(claim.source.location, claim.source.canvasIds.join(QLatin1Char(',')),
                          claim.source.audioBusIds.join(QLatin1Char(',')),
                          claim.layers.hideLanes.isEmpty() ? QStringLiteral("-") : QStringLiteral("fx"));
    }
    return lines;
}

struct ClaimCase
{
    const char *name;
    std::function<void(HotButtonData &)> setUp;
    bool nullButton = false;
    bool withStreamCheck = true;
    QStringList refusedCanvases;
    QStringList expected;
};

} // namespace

TEST(HotButtonClaimBuilder, BuildsTheClaimsOfEachKindOfButton)
{
    const QString a = QStringLiteral("slot_4");
    const QList<ClaimCase> cases = {
        {"no sources", [](HotButtonData &) {}, false, true, {}, {}},
        {"null button", [](HotButtonData &) {}, true, true, {}, {}},
        {"designated audio without buses",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Audio, QStringLiteral("a"))});
             d.setAudioSourceId(QStringLiteral("a"));
         },
         false, true, {}, {}},
        {"an empty bus id is dropped",
         [](HotButtonData &d) {
             d.setBusIds({QString(), QStringLiteral("main")});
             d.setSources({source(HotButtonSource::Audio, QStringLiteral("a"))});
             d.setAudioSourceId(QStringLiteral("a"));
         },
         false, true, {},
         {"slot_4:audio|slot_4|bus:main|1:file:a||main|-"}},
        {"bus-only target gives no video claim",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("bus:main")})});
         },
         false, true, {}, {}},
        {"zone and canvas of one canvas",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Video, QStringLiteral("v"),
                                  {QStringLiteral("zone:led#left"), QStringLiteral("canvas:led")})});
         },
         false, true, {},
         {"slot_4:v|slot_4|zone:led#left,canvas:led|0:file:v|led||fx"}},
        {"canvas filter removes canvas and zone keys of video but not of streams",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Video, QStringLiteral("v"),
                                  {QStringLiteral("zone:led#left"), QStringLiteral("canvas:led"),
                                   QStringLiteral("canvas:wall")}),
                           source(HotButtonSource::Stream, QStringLiteral("s"),
                                  {QStringLiteral("zone:led#left")}, QStringLiteral("cam"))});
         },
         false, true, {QStringLiteral("led")},
         {"slot_4:v|slot_4|canvas:wall|0:file:v|wall||fx",
          "slot_4:s|slot_4|zone:led#left|2:stream:cam|led||fx"}},
        {"refused canvas leaves the designated video without any claim",
         [](HotButtonData &d) {
             d.setBusIds({QStringLiteral("main")});
             d.setSources({source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("canvas:led")})});
             d.setAudioSourceId(QStringLiteral("v"));
         },
         false, true, {QStringLiteral("led")}, {}},
        {"designated video carries the buses",
         [](HotButtonData &d) {
             d.setBusIds({QStringLiteral("main"), QStringLiteral("foh")});
             d.setSources({source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("canvas:led")})});
             d.setAudioSourceId(QStringLiteral("v"));
         },
         false, true, {},
         {"slot_4:v|slot_4|canvas:led,bus:main,bus:foh|0:file:v|led|main,foh|fx"}},
        {"designated stream followed by its audio claim",
         [](HotButtonData &d) {
             d.setBusIds({QStringLiteral("main")});
             d.setSources({source(HotButtonSource::Stream, QStringLiteral("s"), {QStringLiteral("canvas:led")},
                                  QStringLiteral("cam"))});
             d.setAudioSourceId(QStringLiteral("s"));
         },
         false, true, {},
         {"slot_4:s|slot_4|canvas:led|2:stream:cam|led||fx",
          "slot_4:s:audio|slot_4|bus:main|2:stream:cam||main|-"}},
        {"streams need a usable stream and a stream id",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Stream, QStringLiteral("s"), {QStringLiteral("canvas:led")},
                                  QStringLiteral("bad")),
                           source(HotButtonSource::Stream, QStringLiteral("t"), {QStringLiteral("canvas:led")})});
         },
         false, true, {}, {}},
        {"no stream check: no stream claim",
         [](HotButtonData &d) {
             d.setSources({source(HotButtonSource::Stream, QStringLiteral("s"), {QStringLiteral("canvas:led")},
                                  QStringLiteral("cam"))});
         },
         false, false, {}, {}},
        {"order: video, stream with its audio, audio file",
         [](HotButtonData &d) {
             d.setBusIds({QStringLiteral("main")});
             d.setSources({source(HotButtonSource::Audio, QStringLiteral("a")),
                           source(HotButtonSource::Stream, QStringLiteral("s"), {QStringLiteral("canvas:led")},
                                  QStringLiteral("cam")),
                           source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("canvas:wall")})});
             d.setAudioSourceId(QStringLiteral("a"));
         },
         false, true, {},
         {"slot_4:v|slot_4|canvas:wall|0:file:v|wall||fx", "slot_4:s|slot_4|canvas:led|2:stream:cam|led||fx",
          "slot_4:audio|slot_4|bus:main|1:file:a||main|-"}},
        {"media lookup answering nothing drops only that source",
         [](HotButtonData &d) {
             d.setBusIds({QStringLiteral("main")});
             d.setSources({source(HotButtonSource::Video, QStringLiteral("gone"), {QStringLiteral("canvas:led")}),
                           source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("canvas:led")})});
         },
         false, true, {}, {"slot_4:v|slot_4|canvas:led|0:file:v|led||fx"}},
    };

    OverlayEffect effect;
    effect.layers.hideLanes << QStringLiteral("ticker");
    const StreamUsable streamUsable = [](const QString &id) { return id == QStringLiteral("cam"); };
    const MediaLookup media = [](const HotButtonSource &s) -> std::optional<Media> {
        if (s.id == QStringLiteral("gone"))
            return std::nullopt;
        Media m;
        m.uri = QStringLiteral("file:") + s.id;
        return m;
    };
    for (const ClaimCase &c : cases) {
        SCOPED_TRACE(c.name);
        HotButtonData data(nullptr, 4, nullptr);
        c.setUp(data);
        const QStringList refused = c.refusedCanvases;
        const CanvasAllowed allowed = [refused](const QString &canvas) { return !refused.contains(canvas); };
        const QList<show::Claim> claims = hotButtonClaims(c.nullButton ? nullptr : &data, a, 700,
                                                          c.withStreamCheck ? streamUsable : StreamUsable{},
                                                          media, allowed, effect);
        EXPECT_EQ(describe(claims), c.expected);
        for (const show::Claim &claim : claims) {
            EXPECT_EQ(claim.priority, 30);
            EXPECT_TRUE(claim.timing.now);
        }
    }
}

TEST(HotButtonClaimBuilder, AudioClaimCutsOrFadesWithTheButtonsFadeOut)
{
    for (const bool fadeOut : {false, true}) {
        SCOPED_TRACE(fadeOut);
        HotButtonData data(nullptr, 2, nullptr);
        data.setBusIds({QStringLiteral("main")});
        data.setFadeOut(fadeOut);
        HotButtonSource audio = source(HotButtonSource::Audio, QStringLiteral("a"));
        audio.tempoPercent = 120;
        data.setSources({audio});
        data.setAudioSourceId(QStringLiteral("a"));
        const MediaLookup media = [](const HotButtonSource &) {
            Media m;
            m.uri = QStringLiteral("file:///tone.wav");
            m.repeat = -1;
            m.trimDb = -3.5;
            m.lengthNs = 5'000'000'000;
            m.cues = {engine::CueMarker{2, 1000}};
            return std::optional<Media>(m);
        };
        const QList<show::Claim> claims =
            hotButtonClaims(&data, QStringLiteral("slot_2"), 650, {}, media, {}, OverlayEffect{});
        ASSERT_EQ(claims.size(), 1);
        const show::Claim &claim = claims.first();
        EXPECT_EQ(claim.reaction.cutOut != 0, !fadeOut);
        EXPECT_EQ(claim.reaction.fadeOutMs, 650);
        EXPECT_EQ(claim.source.id, QStringLiteral("slot_2"));
        EXPECT_EQ(claim.source.kind, show::SourceSpec::Audio);
        EXPECT_EQ(claim.source.playback.loopCount, -1);
        EXPECT_EQ(claim.source.gainDb, -3.5);
        EXPECT_EQ(claim.source.knownDurationNs, 5'000'000'000);
        EXPECT_EQ(claim.source.tempoPercent, 120);
        ASSERT_EQ(claim.source.cues.size(), 1);
        EXPECT_EQ(claim.source.cues.first().positionNs, 1000);
        EXPECT_TRUE(claim.layers.hideLanes.isEmpty() && claim.layers.shows.isEmpty());
    }
}

TEST(HotButtonClaimBuilder, AudioFileSpecNeedsAnAudioSourceBusesAndMedia)
{
    HotButtonData data(nullptr, 1, nullptr);
    data.setBusIds({QStringLiteral("main")});
    data.setSources({source(HotButtonSource::Audio, QStringLiteral("a")),
                     source(HotButtonSource::Video, QStringLiteral("v"), {QStringLiteral("canvas:led")})});
    data.setAudioSourceId(QStringLiteral("a"));
    ASSERT_TRUE(audioFileSpec(&data, QStringLiteral("x"), {}));
    EXPECT_EQ(audioFileSpec(&data, QStringLiteral("x"), {})->id, QStringLiteral("x"));
    EXPECT_FALSE(audioFileSpec(&data, QStringLiteral("x"), [](const HotButtonSource &) {
        return std::optional<Media>();
    }));
    EXPECT_FALSE(audioFileSpec(nullptr, QStringLiteral("x"), {}));
    data.setAudioSourceId(QStringLiteral("v"));
    EXPECT_FALSE(audioFileSpec(&data, QStringLiteral("x"), {}));
}

TEST(HotButtonClaimBuilder, CanvasesForKeepsFirstAppearance)
{
    EXPECT_EQ(canvasesFor({QStringLiteral("zone:led#left"), QStringLiteral("bus:main"), QStringLiteral("canvas:wall"),
                           QStringLiteral("canvas:led"), QStringLiteral("layer:wall#ticker"),
                           QStringLiteral("zone:plain")}),
              (QStringList{QStringLiteral("led"), QStringLiteral("wall"), QStringLiteral("plain")}));
    EXPECT_EQ(streamAudioClaimId(QStringLiteral("slot_1"), QStringLiteral("s")), QStringLiteral("slot_1:s:audio"));
}
