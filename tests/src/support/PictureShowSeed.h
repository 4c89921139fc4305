#pragma once

#include <QString>

class InitSequence;

// A running console given what a show of pictures needs, through the same
// managers the operator's screens use (which save through the stores): a
// canvas, a display output patched to it, a clip in the library and hot
// buttons that play it on a canvas with their sound on the first bus.
// GUI thread; the composition root must have reached initReady.
namespace picture_show {

// A canvas of 1280 x 720, shown, whose default transition is a cut; with a
// screen id, a display output addressed so is made and assigned to it, so
// the canvas is fitted to fill that screen. Empty on failure.
QString addCanvas(InitSequence &root, const QString &name, const QString &screenId = QString());

// Imports the clip and gives hot button `slot` one video source of it on
// the canvas, whose sound is the button's on the first bus. False with the
// reason in `*error`.
bool seedButton(InitSequence &root, int slot, const QString &canvasId, const QString &clipPath, QString *error);

// The id of the first bus of the audio configuration (the Default Bus of a
// new data folder).
QString firstBusId(InitSequence &root);

// The claim key of the button's one video source ("slot_N:" and its id);
// empty when it has none.
QString videoSourceKey(InitSequence &root, int slot);

} // namespace picture_show
