import QtQuick
import QtTest
import App.Theme
import HvxTest

// The tile faces drawn by the scene graph as the console draws them. The
// screenshot is for people; a few pixels are sampled.
TestCase {
    id: testCase
    name: "TileFacePixels"
    width: gallery.width
    height: gallery.height
    when: windowShown
    visible: true

    readonly property int sceneGraphApi: GraphicsInfo.api

    TileGallery {
        id: gallery
    }

    function initTestCase() {
        tryCompare(testCase, "sceneGraphApi", GraphicsInfo.OpenGL)
    }

    function rgbAt(image, item, x, y) {
        const at = item.mapToItem(gallery, x, y)
        const px = Math.floor(at.x)
        const py = Math.floor(at.y)
        return [image.red(px, py), image.green(px, py), image.blue(px, py)]
    }

    function near(got, want, tolerance, what) {
        for (let i = 0; i < 3; ++i)
            verify(Math.abs(got[i] - want[i]) <= tolerance, what + ": rgb(" + got + "), expected rgb(" + want + ")")
    }

    // Pixels in the time box that differ clearly from the tile's fill.
    function inkOf(image, tile) {
        const box = tile.timeBoxItem
        const fill = [0x06, 0x3e, 0x67]
        let count = 0
        for (let y = 0; y < box.height; ++y) {
            for (let x = 0; x < box.width; ++x) {
                const c = rgbAt(image, box, x + 0.5, y + 0.5)
                if (Math.abs(c[0] - fill[0]) + Math.abs(c[1] - fill[1]) + Math.abs(c[2] - fill[2]) > 60)
                    ++count
            }
        }
        return count
    }

    function test_gallery() {
        // A scene that has settled renders no frame of its own, so one is
        // asked for: the wait then ends on it instead of timing out.
        gallery.Window.window.update()
        verify(waitForRendering(gallery))
        const image = grabImage(gallery)
        image.save(Artifacts.screenshotPath("tile-faces.png"))

        const fillTile = gallery.fillTile
        near(rgbAt(image, fillTile, fillTile.width / 2, fillTile.height / 2), [0x06, 0x3e, 0x67], 2, "fill at the centre")

        // 12 o'clock of the dial: the arc's stroke is centred 2.5 units below the top.
        for (const entry of [{ tile: gallery.fullDial, drawn: true }, { tile: gallery.emptyDial, drawn: false }]) {
            const dial = entry.tile.dialItem
            verify(dial.visible)
            const c = rgbAt(image, dial, dial.width / 2 + 0.5, dial.width * 2.5 / 20)
            if (entry.drawn)
                verify(c[0] > 200 && c[1] > 200 && c[2] > 200, "full dial at 12 o'clock: rgb(" + c + ")")
            else
                verify(c[0] < 120, "empty dial at 12 o'clock shows the track only: rgb(" + c + ")")
        }

        const dimmed = gallery.dimmedTile
        near(rgbAt(image, dimmed, dimmed.width / 2, dimmed.height / 2),
             [Math.round(0x06 * 0.4), Math.round(0x3e * 0.4), Math.round(0x67 * 0.4)], 3, "dimmed tile")

        const bold = inkOf(image, gallery.boldTime)
        const medium = inkOf(image, gallery.mediumTime)
        verify(bold > medium, "bold time ink " + bold + " over medium " + medium)
    }
}
