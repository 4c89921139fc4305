import QtQuick
import App.HotButtons

// Moves a progress that is published now and then on at its rate, once per
// frame, for at most maxLeadSec after each publication. Display only.
QtObject {
    id: root

    property real value: 0
    property real rate: 0
    property bool active: true
    property real maxLeadSec: 2

    readonly property bool animating: rate !== 0
    readonly property bool frameRunning: _frame.running
    readonly property real displayed: animating ? _extrapolated : _clamp(value)

    // The time in ms on the faces' monotonic clock; tests put their own.
    property var _clock: function() { return FaceClock.nowMs() }
    property real _anchorValue: 0
    property real _anchorTime: 0
    property real _extrapolated: 0
    property bool _capped: false
    property FrameAnimation _frame: FrameAnimation {
        running: root.animating && root.active && !root._capped
        onTriggered: root._step()
    }

    function _clamp(v) {
        return Math.max(0, Math.min(1, v))
    }

    function _anchor() {
        _anchorValue = value
        _anchorTime = _clock()
        _extrapolated = _clamp(value)
        _capped = false
    }

    function _step() {
        // Never behind the anchor: a reading before it shows the publication.
        const lead = Math.max(0, (_clock() - _anchorTime) / 1000)
        _capped = lead >= maxLeadSec
        _extrapolated = _clamp(_anchorValue + rate * Math.min(lead, maxLeadSec))
    }

    onValueChanged: _anchor()
    onRateChanged: _anchor()
    onActiveChanged: if (active) _step()
    Component.onCompleted: _anchor()
}
