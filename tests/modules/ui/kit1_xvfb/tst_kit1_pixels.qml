import QtQuick
import QtTest
import App.Theme
import HvxTest

// The kit drawn by the scene graph as the console draws it: a few chosen
// pixels of the gallery must be their token colours. The screenshot is for
// people; nothing is compared against a stored image.
TestCase {
    id: testCase
    name: "KitPixels"
    width: gallery.width
    height: gallery.height
    when: windowShown
    visible: true

    readonly property int sceneGraphApi: GraphicsInfo.api

    KitGallery {
        id: gallery
    }

    // A software fallback would draw these pixels too: the suite only counts
    // on the scene graph that runs the console.
    function initTestCase() {
        tryCompare(testCase, "sceneGraphApi", GraphicsInfo.OpenGL)
    }

    function init() {
        failOnWarning(/.?/)
    }

    function comparePixel(image, item, x, y, expected, what) {
        const at = item.mapToItem(gallery, x, y)
        const px = Math.round(at.x)
        const py = Math.round(at.y)
        const e = Qt.tint(expected, "transparent")
        const got = [image.red(px, py), image.green(px, py), image.blue(px, py)]
        const want = [Math.round(e.r * 255), Math.round(e.g * 255), Math.round(e.b * 255)]
        for (let i = 0; i < 3; ++i) {
            verify(Math.abs(got[i] - want[i]) <= 2,
                   what + " at (" + px + ", " + py + ") is rgb(" + got + "), expected rgb(" + want + ")")
        }
    }

    function test_gallery() {
        gallery.focusedIconButton.forceActiveFocus(Qt.TabFocusReason)
        verify(gallery.focusedIconButton.visualFocus)
        const hovered = gallery.hoverFilledButton
        mouseMove(hovered, hovered.width / 2, hovered.height / 2)
        verify(hovered.hovered)
        // A scene that has settled renders no frame of its own, so one is
        // asked for: the wait then ends on it instead of timing out.
        gallery.Window.window.update()
        verify(waitForRendering(gallery))

        const image = grabImage(gallery)
        image.save(Artifacts.screenshotPath("kit-part1.png"))

        // Inside the border, in the padding left of the label.
        comparePixel(image, gallery.restingButton, 4, gallery.restingButton.height / 2,
                     Theme.colorSurfaceElevated, "resting button")
        comparePixel(image, hovered, 4, hovered.height / 2, "#147bb6", "hovered filled button")
        comparePixel(image, gallery.successChip, 4, gallery.successChip.height / 2,
                     Theme.colorSuccess, "success chip")
    }
}
