#pragma once

#include "engine/bridge/CueMarker.h"
#include "engine/show/Claim.h"
#include "engine/show/SourceSpec.h"
#include "modules/hotbuttons/runtime/HotButtonSource.h"
#include "modules/hotbuttons/runtime/OverlayEffect.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class HotButtonData;

// Turns one hot button's stored data into the show claims that put it on
// air. Stateless; media files are learnt only through the caller's lookup,
// so neither the library nor the show is touched. GUI thread.
namespace HotButtonClaimBuilder {

// What the caller's lookup knows of one audio or video source.
struct Media
{
    QString uri;
    QList<engine::CueMarker> cues;
    // 1 once; -1 without end (whole-clip loop, or a held still).
    int repeat = 1;
    qint64 stillNs = 0; // display time of a timed still; 0 untimed
    double trimDb = 0.0; // loudness trim plus the button's level offset
    qint64 lengthNs = -1; // -1: not known
};

using StreamUsable = std::function<bool(const QString &streamId)>;
using MediaLookup = std::function<std::optional<Media>(const HotButtonSource &source)>;
using CanvasAllowed = std::function<bool(const QString &canvasId)>;

// Video claims, then stream claims each followed by its audio claim, then
// the audio file claim. A null button gives none; every function may be
// empty (no lookup: default media; no stream check: no streams; no canvas
// check: every canvas).
QList<show::Claim> hotButtonClaims(const HotButtonData *data, const QString &prefix, int fadeMs,
                                   const StreamUsable &streamUsable, const MediaLookup &media,
                                   const CanvasAllowed &canvasAllowed, const OverlayEffect &effect);

// The button's audio file as a source, or nothing when it has no designated
// audio source of kind audio, no bus, or the lookup knows no media for it.
std::optional<show::SourceSpec> audioFileSpec(const HotButtonData *data, const QString &sourceId,
                                              const MediaLookup &media);

// The distinct canvases the keys address, in order of first appearance.
QStringList canvasesFor(const QStringList &targets);

QString streamAudioClaimId(const QString &prefix, const QString &sourceId);

} // namespace HotButtonClaimBuilder
