import QtQuick
import QtTest
import App.Theme
import hvx

// The splash window against a stand-in progress object: the catch-up that
// ends the intro early, the rows, levels and fill by phase, and the ready
// sequence that hides the window.
TestCase {
    id: testCase
    name: "Splash"
    when: windowShown

    Component {
        id: progressComponent
        QtObject {
            property int phase: 0
            property real fraction: 0
            property string statusText: "Opening the stores"
            property string counterText: "2 / 8"
            property string slowTitle: ""
            property string slowDetail: ""
            property string errorTitle: ""
            property string errorDetail: ""
            property string version: "1.0.0"
            property bool reducedMotion: false
            property int quitCalls: 0
            signal changed()
            signal readyFinished()
            function quit() {
                quitCalls += 1
            }
        }
    }

    Component {
        id: splashComponent
        Splash {}
    }

    SignalSpy {
        id: readySpy
        signalName: "readyFinished"
    }

    SignalSpy {
        id: fillSpy
        signalName: "started"
    }

    function init() {
        failOnWarning(/.?/)
        readySpy.clear()
        fillSpy.clear()
    }

    function makeSplash(settings) {
        const progress = createTemporaryObject(progressComponent, testCase, settings || {})
        const splash = createTemporaryObject(splashComponent, testCase, { progress: progress })
        verify(splash)
        return splash
    }

    function layers(splash, i) {
        return [splash.banks.itemAt(i), splash.reflectedBanks.itemAt(i)]
    }

    function closeLists(actual, expected, what) {
        compare(actual.length, expected.length, what)
        for (let i = 0; i < expected.length; ++i)
            fuzzyCompare(actual[i], expected[i], 1e-9, what + " [" + i + "]")
    }

    function verifyRamp(animator, from, what) {
        fuzzyCompare(animator.from, from, 1e-9, what + ": from")
        compare(animator.duration, 320, what + ": duration")
        compare(animator.easing.type, Easing.BezierSpline, what + ": easing")
        closeLists(animator.easing.bezierCurve, SplashCurves.catchUpRamp(), what)
    }

    function test_catchUp_data() {
        return [
            { tag: "ready at 300 ms", elapsed: 300, reduced: false, unlit: [1, 2, 3] },
            { tag: "ready at 1000 ms", elapsed: 1000, reduced: false, unlit: [2, 3] },
            { tag: "ready at 2100 ms", elapsed: 2100, reduced: false, unlit: [] },
            { tag: "reduced motion", elapsed: 50, reduced: true, unlit: [] },
            { tag: "clock set back", elapsed: -400, reduced: false, unlit: [0, 1, 2, 3] }
        ]
    }

    // Lit layers ease to full from where their animator left them; the
    // unlit banks strike in order, 80 ms apart.
    function test_catchUp(data) {
        const splash = makeSplash({ reducedMotion: data.reduced })
        wait(30)
        const reached = []
        for (let i = 0; i < 4; ++i) {
            for (const bank of layers(splash, i)) {
                bank.colorAnim.stop()
                bank.glowAnim.stop()
                reached.push([bank.colorLayer.opacity, bank.glowLayer.opacity])
            }
        }
        splash.poolAnim.stop()
        splash.nameGlowAnim.stop()
        const poolFrom = splash.poolAnim.target.opacity
        const nameFrom = splash.nameGlowAnim.target.opacity

        splash.introStartedAt = Date.now() - data.elapsed
        splash.catchUp()

        for (let i = 0; i < 4; ++i) {
            const k = data.unlit.indexOf(i)
            const pair = layers(splash, i)
            for (let side = 0; side < 2; ++side) {
                const bank = pair[side]
                const what = "bank " + i + (side ? " reflected" : "")
                if (k < 0) {
                    verifyRamp(bank.colorAnim, reached[2 * i + side][0], what + " colour")
                    verifyRamp(bank.glowAnim, reached[2 * i + side][1], what + " glow")
                } else {
                    const c = SplashCurves.catchUpCurves(k)
                    compare(bank.colorAnim.from, 0, what)
                    compare(bank.colorAnim.duration, 320, what)
                    closeLists(bank.colorAnim.easing.bezierCurve, c.color, what + " colour")
                    closeLists(bank.glowAnim.easing.bezierCurve, c.glow, what + " glow")
                }
                verify(bank.colorAnim.running && bank.glowAnim.running, what)
            }
        }
        verifyRamp(splash.poolAnim, poolFrom, "pool")
        verifyRamp(splash.nameGlowAnim, nameFrom, "name glow")
    }

    function test_intro() {
        const splash = makeSplash()
        verify(splash.introStartedAt > 0)
        for (let i = 0; i < 4; ++i) {
            const c = SplashCurves.bankCurves(i, false)
            for (const bank of layers(splash, i)) {
                compare(bank.colorAnim.duration, 3500)
                closeLists(bank.colorAnim.easing.bezierCurve, c.color, "colour " + i)
                closeLists(bank.glowAnim.easing.bezierCurve, c.glow, "glow " + i)
            }
        }
        const scene = SplashCurves.sceneCurves(false)
        closeLists(splash.poolAnim.easing.bezierCurve, scene.pool, "pool")
        closeLists(splash.nameGlowAnim.easing.bezierCurve, scene.nameGlow, "name glow")

        const reduced = makeSplash({ reducedMotion: true })
        compare(reduced.banks.itemAt(2).colorAnim.duration, 300)
        compare(reduced.poolAnim.duration, 300)
    }

    function test_phases_data() {
        return [
            { tag: "loading", phase: 0, row: "statusRow", levels: [0.75, 0.32, 0.53], fill: Theme.paletteBlue6 },
            { tag: "slow", phase: 1, row: "slowRow", levels: [0.25, 0.12, 0.27], fill: Theme.colorWarning },
            { tag: "error", phase: 2, row: "errorRow", levels: [0, 0, 0], fill: Theme.colorDanger },
            { tag: "ready", phase: 3, row: "statusRow", levels: [1, 0.5, 1], fill: Theme.paletteBlue6 }
        ]
    }

    function test_phases(data) {
        const splash = makeSplash({ phase: data.phase, slowTitle: "Slow step", errorTitle: "It failed" })
        for (const row of ["statusRow", "slowRow", "errorRow"])
            compare(findChild(splash.contentItem, row).visible, row === data.row, row)
        compare([splash.glowLevel, splash.poolLevel, splash.nameGlowLevel], data.levels)
        compare(findChild(splash.contentItem, "fill").color, data.fill)
    }

    function test_slowDetail() {
        const splash = makeSplash({ phase: 1, slowTitle: "Waiting for devices" })
        const detail = findChild(splash.contentItem, "slowDetail")
        verify(!detail.visible, "nothing awaited: the title alone")
        splash.progress.slowDetail = "Waiting for: Deck A, Deck B"
        verify(detail.visible)
        compare(detail.text, "Waiting for: Deck A, Deck B")
    }

    // The counter and the Quit button keep their widths; the texts give way.
    function test_longTextsElide() {
        const longText = "Connecting the controllers of the east stand and the scoreboard of the north stand"
        const splash = makeSplash({ statusText: longText, counterText: "7 / 8" })
        const status = findChild(splash.contentItem, "statusText")
        const row = findChild(splash.contentItem, "statusRow")
        verify(status.truncated)
        const counter = row.children[1]
        compare(counter.width, counter.implicitWidth)
        compare(status.width + row.spacing + counter.width, 392)

        splash.progress.phase = 2
        splash.progress.errorTitle = longText + longText
        const error = findChild(splash.contentItem, "errorTitle")
        const quit = findChild(splash.contentItem, "quitButton")
        verify(error.truncated)
        compare(quit.width, quit.implicitWidth)
        verify(error.parent.width + quit.width < 392)
    }

    function test_quit() {
        const splash = makeSplash({ phase: 2, errorTitle: "The stores could not be opened" })
        compare(findChild(splash.contentItem, "errorTitle").text, "The stores could not be opened")
        verify(waitForRendering(splash.contentItem))
        mouseClick(findChild(splash.contentItem, "quitButton"))
        compare(splash.progress.quitCalls, 1)
        verify(splash.visible, "an error keeps the splash until the operator quits")
    }

    // The progress object repeats changed() with the same fraction every
    // second; only a new fraction moves the fill.
    function test_fill() {
        const splash = makeSplash()
        fillSpy.target = splash.fillAnim
        const fill = findChild(splash.contentItem, "fill")
        compare(fill.x, -392, "empty before the first report")

        splash.progress.fraction = 0.5
        splash.progress.changed()
        compare(fillSpy.count, 1)
        compare(splash.fillAnim.to, -196)
        splash.progress.changed()
        compare(fillSpy.count, 1, "same fraction, no restart")

        splash.progress.fraction = 1
        splash.progress.changed()
        compare(fillSpy.count, 2)
        compare(splash.fillAnim.to, 0)
        tryCompare(fill, "x", 0)
    }

    function test_ready_data() {
        return [
            { tag: "shown", minimised: false },
            { tag: "minimised", minimised: true }
        ]
    }

    // The fade is an ordinary animation, so a splash that does not render
    // still hides.
    function test_ready(data) {
        const splash = makeSplash()
        readySpy.target = splash.progress
        if (data.minimised)
            splash.visibility = Window.Minimized
        const readyAt = Date.now()
        splash.progress.phase = 3
        verify(splash.readySequence.running)
        compare(readySpy.count, 0)
        tryCompare(readySpy, "count", 1)
        verify(Date.now() - readyAt >= 650, "hidden only after the lights held and faded")
        verify(splash.finished)
        verify(!splash.visible)
        wait(50)
        compare(readySpy.count, 1)
    }
}
