import QtQuick
import QtTest
import App.Theme
import App.Controls

KitCase {
    id: testCase
    name: "Equalizer"
    width: 700
    height: 400

    Component {
        id: eqComponent
        Equalizer {
            width: 660
        }
    }

    readonly property string flat: "0,0,0,0,0,0,0,0,0,0"

    // The text eqConfig holds at each of its change notifications while fn
    // runs. A write notifies the control first, whose band moves notify
    // again inside that delivery: an observer connected after the control
    // hears the band texts first and the write's own notification last, by
    // then with the final text.
    function recordTexts(eq, fn) {
        const texts = []
        const record = () => texts.push(eq.eqConfig)
        eq.eqConfigChanged.connect(record)
        fn()
        eq.eqConfigChanged.disconnect(record)
        return texts
    }

    function bandsOf(eq) {
        const repeater = findChild(eq, "sliderRepeater")
        const bands = []
        for (let i = 0; i < repeater.count; ++i)
            bands.push(repeater.itemAt(i))
        return bands
    }

    function sliderOf(eq, index) {
        return findChild(bandsOf(eq)[index], "bandSlider")
    }

    function test_writeOverMovedBands() {
        const eq = createTemporaryObject(eqComponent, testCase)
        eq.setAllValues([4, -2, 0, 7])
        compare(eq.eqConfig, "4,-2,0,7,0,0,0,0,0,0")
        const texts = recordTexts(eq, () => { eq.eqConfig = "" })
        compare(eq.eqConfig, testCase.flat)
        compare(eq.getAllValues(), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
        compare(texts, ["0,-2,0,7,0,0,0,0,0,0", "0,0,0,7,0,0,0,0,0,0", testCase.flat, testCase.flat],
                "one text per band that moved, and the write")
    }

    // A reset re-forms the text even when no band moved.
    function test_writeEmptyOverFlatBands() {
        const eq = createTemporaryObject(eqComponent, testCase, { eqConfig: "0,0" })
        compare(eq.eqConfig, "0,0", "a text that moves no band stays as written")
        const texts = recordTexts(eq, () => { eq.eqConfig = "" })
        compare(texts, [testCase.flat, testCase.flat], "the reset's text, and the write")
    }

    function test_writeMovesBandsOneByOne() {
        const eq = createTemporaryObject(eqComponent, testCase)
        const texts = recordTexts(eq, () => { eq.eqConfig = "3,-4,2.5" })
        compare(texts, ["3,0,0,0,0,0,0,0,0,0",
                        "3,-4,0,0,0,0,0,0,0,0",
                        "3,-4,2.5,0,0,0,0,0,0,0",
                        "3,-4,2.5,0,0,0,0,0,0,0"], "one text per band that moved, and the write")
        compare(eq.getAllValues(), [3, -4, 2.5, 0, 0, 0, 0, 0, 0, 0])
    }

    // The final text of each write: limited, complete, in the standard form.
    function test_writtenText_data() {
        return [
            { tag: "above the range", text: "20", values: [15, 0], config: "15,0,0,0,0,0,0,0,0,0" },
            { tag: "below the range", text: "-40", values: [-15, 0], config: "-15,0,0,0,0,0,0,0,0,0" },
            { tag: "spaces and units", text: " 3dB, -2 dB ,+1", values: [3, -2, 1], config: "3,-2,1,0,0,0,0,0,0,0" },
            { tag: "letters leave their band", start: [2, 2], text: "abc,5", values: [2, 5], config: "2,5,0,0,0,0,0,0,0,0" },
            { tag: "empty pieces leave their bands", start: [2, 2, 2], text: "1,,", values: [1, 2, 2],
              config: "1,2,2,0,0,0,0,0,0,0" },
            { tag: "twelve values", text: "1,2,3,4,5,6,7,8,9,10,11,12", values: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
              config: "1,2,3,4,5,6,7,8,9,10" },
            { tag: "fractions", text: "0.25,-1.5", values: [0.25, -1.5], config: "0.25,-1.5,0,0,0,0,0,0,0,0" }
        ]
    }

    function test_writtenText(data) {
        const eq = createTemporaryObject(eqComponent, testCase)
        if (data.start)
            eq.setAllValues(data.start)
        eq.eqConfig = data.text
        compare(eq.getAllValues().slice(0, data.values.length), data.values)
        compare(eq.eqConfig, data.config)
    }

    // Nothing readable changes no band, and the text stays as written.
    function test_unreadableText() {
        const eq = createTemporaryObject(eqComponent, testCase)
        const texts = recordTexts(eq, () => { eq.eqConfig = "abc,def" })
        compare(texts, ["abc,def"])
        compare(eq.eqConfig, "abc,def")
        compare(eq.getAllValues(), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    }

    function test_appliedOnCompletion() {
        const eq = createTemporaryObject(eqComponent, testCase, { eqConfig: "1,-2.5,3" })
        compare(eq.getAllValues(), [1, -2.5, 3, 0, 0, 0, 0, 0, 0, 0])
        compare(eq.eqConfig, "1,-2.5,3,0,0,0,0,0,0,0")
    }

    function test_valueLabels_data() {
        return [
            { tag: "2.5", value: 2.5, label: "+3" },
            { tag: "0.3", value: 0.3, label: "+0" },
            { tag: "-2.5", value: -2.5, label: "-3" },
            { tag: "-0.3", value: -0.3, label: "0" },
            { tag: "0", value: 0, label: "0" },
            { tag: "15", value: 15, label: "+15" },
            { tag: "-15", value: -15, label: "-15" }
        ]
    }

    function test_valueLabels(data) {
        const eq = createTemporaryObject(eqComponent, testCase)
        eq.eqConfig = String(data.value)
        compare(eq.getAllValues()[0], data.value)
        compare(findChild(bandsOf(eq)[0], "valueLabel").text, data.label)
    }

    function test_channelLabels() {
        const eq = createTemporaryObject(eqComponent, testCase, { channelCount: 12 })
        compare(bandsOf(eq).map(band => findChild(band, "channelLabel").text),
                ["31Hz", "63Hz", "125Hz", "250Hz", "500Hz", "1KHz", "2KHz", "4KHz", "8KHz", "16KHz", "Ch11", "Ch12"])
        compare(eq.getChannelLabel(10), "Ch11")
    }

    function test_resetOnFlatControlIsSilent() {
        const eq = createTemporaryObject(eqComponent, testCase, { eqConfig: testCase.flat })
        const texts = recordTexts(eq, () => eq.resetToDefault())
        compare(texts, [])
        eq.setAllValues([1])
        compare(recordTexts(eq, () => eq.resetToDefault()), [testCase.flat])
    }

    function test_setAllValues() {
        const eq = createTemporaryObject(eqComponent, testCase)
        eq.setAllValues([6, 6, 6, 6, 6, 6, 6, 6, 6, 6])
        const texts = recordTexts(eq, () => eq.setAllValues([1, 2, 3, 4, 99]))
        compare(eq.getAllValues(), [1, 2, 3, 4, 15, 6, 6, 6, 6, 6])
        compare(texts.length, 5)
        compare(eq.eqConfig, "1,2,3,4,15,6,6,6,6,6")
        // The same values again change nothing.
        compare(recordTexts(eq, () => eq.setAllValues([1, 2, 3])), [])
    }

    // The slider is live: every whole value on the way is reported before
    // the pointer is released.
    function test_slowDragReportsEachStep() {
        const eq = createTemporaryObject(eqComponent, testCase)
        const slider = sliderOf(eq, 0)
        const centre = slider.handle.mapToItem(slider, 8, 8)
        const texts = []
        const record = () => texts.push(eq.eqConfig)
        eq.eqConfigChanged.connect(record)
        mousePress(slider, centre.x, centre.y)
        let y = centre.y
        while (slider.value < 3 && y > 0)
            mouseMove(slider, centre.x, --y)
        const beforeRelease = texts.slice()
        mouseRelease(slider, centre.x, y)
        eq.eqConfigChanged.disconnect(record)
        compare(beforeRelease.map(text => text.split(",")[0]), ["1", "2", "3"])
        compare(eq.eqConfig, "3,0,0,0,0,0,0,0,0,0")
        compare(findChild(bandsOf(eq)[0], "valueLabel").text, "+3")
    }

    function test_arrowKeyOnBand() {
        const eq = createTemporaryObject(eqComponent, testCase, { eqConfig: "0,2.5" })
        const slider = sliderOf(eq, 1)
        slider.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Up)
        compare(slider.value, 3.5)
        compare(eq.eqConfig, "0,3.5,0,0,0,0,0,0,0,0")
    }

    // New bands start at the default; the text waits for the next change.
    function test_channelCountChange() {
        const eq = createTemporaryObject(eqComponent, testCase, { eqConfig: "1,2,3" })
        const first = bandsOf(eq)[0]
        eq.channelCount = 4
        const bands = bandsOf(eq)
        compare(bands.length, 4)
        verify(bands[0] !== first)
        compare(eq.getAllValues(), [0, 0, 0, 0])
        compare(eq.eqConfig, "1,2,3,0,0,0,0,0,0,0")
        eq.setAllValues([5])
        compare(eq.eqConfig, "5,0,0,0")
    }

    function test_nonZeroDefault() {
        const eq = createTemporaryObject(eqComponent, testCase, { defaultValue: -3, channelCount: 3 })
        compare(eq.getAllValues(), [-3, -3, -3])
        eq.setAllValues([1, 1, 1])
        eq.eqConfig = ""
        compare(eq.eqConfig, "-3,-3,-3")
    }

    // Layout at the implicit height: bands share the width after the scale,
    // sliders are centred in their bands, labels above and below.
    function test_layout() {
        const eq = createTemporaryObject(eqComponent, testCase)
        compare(eq.height, 300)
        compareColor(eq.color, Theme.colorSurfacePrimary, "fill")
        const bands = bandsOf(eq)
        const bandWidth = (660 - 70) / 10
        for (let i = 0; i < bands.length; ++i) {
            const at = bands[i].mapToItem(eq, 0, 0)
            compare(Qt.rect(at.x, at.y, bands[i].width, bands[i].height), Qt.rect(60 + i * bandWidth, 10, bandWidth, 280))
            const slider = findChild(bands[i], "bandSlider")
            verify(bands[i].children[0] === slider, "the slider is the band's first child")
            const top = slider.mapToItem(eq, 0, 0)
            compare(top.y, 50)
            compare(slider.height, 200)
            fuzzyCompare(top.x + slider.width / 2, at.x + bandWidth / 2, 0.5)

            const value = findChild(bands[i], "valueLabel")
            const channel = findChild(bands[i], "channelLabel")
            compare(value.mapToItem(eq, 0, value.height).y, 45)
            compare(channel.mapToItem(eq, 0, 0).y, 260)
            compare(value.font.pixelSize, 10)
            compare(channel.font.pixelSize, 12)
            compareColor(channel.color, Theme.colorTextPrimary, "channel label")
        }

        const scale = findChild(eq, "leftScale")
        compare(Qt.point(scale.x, scale.y), Qt.point(10, 56))
        compare(scale.spacing, 15)
        const labels = []
        for (let j = 0; j < scale.children.length; ++j) {
            if (scale.children[j].text !== undefined)
                labels.push(scale.children[j].text)
        }
        compare(labels, ["+15 dB", "+10 dB", "+5 dB", "0 dB", "-5 dB", "-10 dB", "-15 dB"])
    }

    // The grid's fixed lines meet the handle centres of +15 … -15 dB within
    // a pixel at the implicit height.
    function test_gridMeetsHandles() {
        const eq = createTemporaryObject(eqComponent, testCase)
        const canvas = findChild(eq, "gridCanvas")
        compare(Qt.rect(canvas.x, canvas.y, canvas.width, canvas.height), Qt.rect(10, 10, 640, 280))
        const slider = sliderOf(eq, 0)
        const values = [15, 10, 5, 0, -5, -10, -15]
        for (let i = 0; i < values.length; ++i) {
            slider.value = values[i]
            const centre = slider.handle.mapToItem(eq, 8, 8).y
            const line = 10 + 54 + (200 / 7) * i
            verify(Math.abs(centre - line) <= 1, values[i] + " dB: handle at " + centre + ", line at " + line)
        }
    }
}
