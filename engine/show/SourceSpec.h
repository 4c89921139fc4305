#pragma once

#include "engine/bridge/CueMarker.h"
#include "engine/bridge/SourcePlayback.h"
#include "engine/transitions/LayerAnimation.h"

#include <QList>
#include <QString>

namespace show {

// What a claim plays. Sources are shared between claims by `id`.
struct SourceSpec
{
    enum Kind : int {
        Media = 0, // video or still picture, with its sound
        Audio = 1,
        LiveInput = 2,
        Overlay = 3,
        Blank = 4, // empties a layer
    };

    // Claim builders fill it with the claim id when they leave it empty.
    QString id;
    int kind = Media;
    // A media or audio file's path or URL; the live input id; the overlay id.
    QString location;
    QList<QString> canvasIds; // the canvases the picture is prepared for
    int fit = 0; // a videoengine::SourceFit value
    // Scroll speed in mm/s on a scrolling canvas, handed to the video engine.
    double rate = 0.0;
    engine::SourcePlayback playback;
    QList<engine::CueMarker> cues;
    // The buses the sound plays on; for a live input, its audio branch's.
    QList<QString> audioBusIds;
    double gainDb = 0.0;
    qint64 knownDurationNs = -1; // -1: not known
    int tempoPercent = 100;
    // How an overlay enters and leaves its layer.
    transitions::LayerAnimation layerIn;
    transitions::LayerAnimation layerOut;
    QList<QString> groups; // hide groups the overlay belongs to
};

// Equal in what opening and cueing the source depend on: a source prepared
// for one serves the other. Layer animations and groups do not count.
bool samePreparation(const SourceSpec &a, const SourceSpec &b);

} // namespace show
