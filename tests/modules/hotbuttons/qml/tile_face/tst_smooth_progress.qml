import QtQuick
import QtTest
import App.HotButtons

// The dial's driver on a clock the test sets: how far the shown value runs
// ahead of a publication, where it stops, and when frames run.
TestCase {
    id: testCase
    name: "SmoothProgress"

    property real now: 0

    Component {
        id: driverComponent
        SmoothProgress {
            _clock: function() { return testCase.now }
        }
    }

    Component {
        id: defaultClockComponent
        SmoothProgress {}
    }

    // By default the anchor is taken on the faces' process-wide monotonic
    // clock, not the wall clock (which counts from 1970).
    function test_theDefaultClockIsTheFacesMonotonicOne() {
        const before = FaceClock.nowMs()
        const p = createTemporaryObject(defaultClockComponent, testCase, { value: 0.5, rate: -0.1 })
        const after = FaceClock.nowMs()
        verify(p._anchorTime >= before && p._anchorTime <= after, p._anchorTime + " in " + before + ".." + after)
        verify(after < Date.now() / 2)
    }

    function make(value, rate) {
        now = 1000
        const p = createTemporaryObject(driverComponent, testCase)
        p.rate = rate
        p.value = value
        return p
    }

    function stepAt(p, ms) {
        now = 1000 + ms
        p._step()
    }

    function test_aCountdownRunsForTheLeadThenStops() {
        const p = make(0.5, -0.1)
        verify(p.animating)
        verify(p.frameRunning)
        stepAt(p, 1000)
        fuzzyCompare(p.displayed, 0.4, 1e-9)
        stepAt(p, 2000)
        fuzzyCompare(p.displayed, 0.3, 1e-9)
        verify(!p.frameRunning, "capped at the lead")
        stepAt(p, 5000)
        fuzzyCompare(p.displayed, 0.3, 1e-9)

        now = 9000
        p.value = 0.25
        verify(p.frameRunning, "a publication re-anchors")
        compare(p.displayed, 0.25)
    }

    function test_theShownValueStaysInRange_data() {
        return [
            { tag: "above one, counting down", value: 1.3, rate: -0.1, at: [0, 1000, 2000], shown: 1 },
            { tag: "above one, still", value: 1.3, rate: 0, at: [0], shown: 1 },
            { tag: "below zero, still", value: -0.2, rate: 0, at: [0], shown: 0 },
            { tag: "reaching zero", value: 0.5, rate: -1, at: [500, 1500], shown: 0 },
        ]
    }
    function test_theShownValueStaysInRange(data) {
        const p = make(data.value, data.rate)
        for (const ms of data.at) {
            stepAt(p, ms)
            compare(p.displayed, data.shown, data.tag + " at " + ms + " ms")
        }
    }

    function test_aStillValueRunsNoFrames() {
        const p = make(0.7, 0)
        verify(!p.animating)
        verify(!p.frameRunning)
        compare(p.displayed, 0.7)
        p.value = 0.2
        compare(p.displayed, 0.2)
    }

    function test_inactiveForLongerThanTheLeadCapsAtOnce() {
        const p = make(0.8, -0.1)
        p.active = false
        verify(!p.frameRunning)
        now = 1000 + 10000
        p.active = true
        fuzzyCompare(p.displayed, 0.6, 1e-9)
        verify(!p.frameRunning)
    }

    function test_aClockBehindTheAnchorShowsThePublication() {
        const p = make(0.5, -0.1)
        stepAt(p, -3000)
        compare(p.displayed, 0.5)
        verify(p.frameRunning, "not capped by a clock set back")
    }
}
