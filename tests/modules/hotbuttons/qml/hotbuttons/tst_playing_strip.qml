import QtQuick
import QtTest
import App.Theme
import App.HotButtons

// The playing strip: its texts, a reserved width that no input moves, when
// the bar shows and how the label gives way.
TestCase {
    id: testCase
    name: "PlayingStrip"
    width: 1200
    height: 200
    visible: true
    when: windowShown

    Component {
        id: stripComponent
        PlayingStrip {
            x: 10
            y: 10
        }
    }

    function make(props) {
        const strip = createTemporaryObject(stripComponent, testCase, props || {})
        verify(strip)
        return strip
    }

    function test_state_data() {
        return [
            { tag: "nothing", props: {}, text: "Nothing playing", dot: Theme.colorStatusIdle },
            { tag: "one", props: { playingCount: 1 }, text: "1 playing", dot: Theme.colorSuccess },
            { tag: "many", props: { playingCount: 12 }, text: "12 playing", dot: Theme.colorSuccess },
        ]
    }
    function test_state(data) {
        const strip = make(data.props)
        compare(findChild(strip, "stripState").text, data.text)
        compare(findChild(strip, "stripDot").color, data.dot)
    }

    function test_reservedWidthIgnoresTheInputs() {
        const strip = make({ width: 500 })
        const reserved = strip.reservedWidth
        verify(reserved > 162)
        const changes = [{ playingCount: 3 }, { label: "A very long label of the latest button" },
                         { timeText: "123:45" }, { progress: 0.5, progressRate: -0.1 }, { playingCount: 0, label: "" }]
        for (const change of changes) {
            for (const key in change)
                strip[key] = change[key]
            compare(strip.reservedWidth, reserved, JSON.stringify(change))
        }
    }

    function test_barShowsFrom40PastTheReserve_data() {
        return [
            { tag: "reserve + 39", extra: 39, shown: false },
            { tag: "reserve + 40", extra: 40, shown: true },
            { tag: "reserve", extra: 0, shown: false },
        ]
    }
    function test_barShowsFrom40PastTheReserve(data) {
        // A short label and no time leave the track room enough.
        const strip = make({ playingCount: 1, label: "1" })
        strip.width = strip.reservedWidth + data.extra
        waitForRendering(strip)
        const track = findChild(strip, "stripTrack")
        if (data.shown)
            compare(track.width >= 40, true)
        compare(strip.trackShown, data.shown)
        compare(findChild(strip, "stripBar").visible, data.shown)
        compare(strip.smoothProgress.rate, 0)
    }

    function test_labelElidesAt200() {
        const strip = make({ width: 1100, playingCount: 1, label: "A label far wider than the two hundred pixels it may take" })
        waitForRendering(strip)
        const label = findChild(strip, "stripLabel")
        compare(label.width, 200)
        verify(label.truncated)
        verify(strip.trackShown, "the room goes to the track")
    }

    function test_fillShowsTheClampedProgress_data() {
        return [
            { tag: "half", progress: 0.5, fill: 0.5 },
            { tag: "above 1", progress: 1.4, fill: 1 },
            { tag: "below 0", progress: -0.2, fill: 0 },
        ]
    }
    function test_fillShowsTheClampedProgress(data) {
        const strip = make({ width: 800, progress: data.progress })
        waitForRendering(strip)
        const bar = findChild(strip, "stripBar")
        fuzzyCompare(findChild(strip, "stripFill").width, bar.width * data.fill, 0.5)
    }
}
