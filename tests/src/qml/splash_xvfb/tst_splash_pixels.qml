import QtQuick
import QtTest
import App.Theme
import HvxTest
import hvx

// The splash on a display with OpenGL, where the blurred glows draw: after
// the intro a lamp shows its bank's colour and its glow spills past it.
// Without a compositor the window's transparent corners come out black, so
// only pixels inside the stage are compared.
TestCase {
    id: testCase
    name: "SplashPixels"
    when: windowShown

    Component {
        id: progressComponent
        QtObject {
            property int phase: 0
            property real fraction: 0.5
            property string statusText: "Opening the stores"
            property string counterText: "2 / 8"
            property string slowTitle: ""
            property string slowDetail: ""
            property string errorTitle: ""
            property string errorDetail: ""
            property string version: "1.0.0"
            // The short intro, so the test waits 300 ms for the full scene.
            property bool reducedMotion: true
            signal changed()
            signal readyFinished()
            function quit() {
            }
        }
    }

    Component {
        id: splashComponent
        Splash {}
    }

    function near(a, b) {
        return Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02 && Math.abs(a.b - b.b) < 0.02
    }

    function brightness(c) {
        return c.r + c.g + c.b
    }

    function test_litScene() {
        const progress = createTemporaryObject(progressComponent, testCase)
        const splash = createTemporaryObject(splashComponent, testCase, { progress: progress })
        verify(splash)
        progress.changed()
        for (let i = 0; i < 4; ++i)
            tryVerify(() => !splash.banks.itemAt(i).colorAnim.running && !splash.banks.itemAt(i).glowAnim.running)
        tryVerify(() => !splash.poolAnim.running && !splash.nameGlowAnim.running && !splash.fillAnim.running)
        waitForRendering(splash.contentItem)

        const image = grabImage(splash.contentItem)
        image.save(Artifacts.screenshotPath("splash.png"))

        // Lamp 1 of each bank: the stage's banks start at (88, 60), 46 px
        // high with 8 px between them, lamps 64 px wide.
        const lamps = [Theme.paletteBlue3, Theme.paletteGreen3, Theme.paletteRed3, Theme.paletteOrange4]
        for (let i = 0; i < 4; ++i) {
            const y = 60 + i * 54 + 23
            const lamp = image.pixel(88 + 32, y)
            verify(near(lamp, lamps[i]), "lamp of bank " + i + ": " + lamp + " != " + lamps[i])
            const outside = image.pixel(88 - 6, y)
            verify(brightness(outside) > brightness(Theme.colorSurfacePrimary) + 0.02,
                   "glow left of bank " + i + ": " + outside)
        }
    }
}
