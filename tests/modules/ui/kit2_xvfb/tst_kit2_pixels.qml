import QtQuick
import QtTest
import App.Theme
import HvxTest

// The second kit part drawn by the scene graph as the console draws it: the
// pill's corners and the equaliser's grid are sampled; the screenshot is for
// people, nothing is compared against a stored image.
TestCase {
    id: testCase
    name: "Kit2Pixels"
    width: gallery.width
    height: gallery.height
    when: windowShown
    visible: true

    readonly property int sceneGraphApi: GraphicsInfo.api

    Kit2Gallery {
        id: gallery
    }

    function initTestCase() {
        tryCompare(testCase, "sceneGraphApi", GraphicsInfo.OpenGL)
    }

    function init() {
        failOnWarning(/.?/)
    }

    function pixelAt(image, item, x, y) {
        const at = item.mapToItem(gallery, x, y)
        const px = Math.round(at.x)
        const py = Math.round(at.y)
        return { x: px, y: py, rgb: [image.red(px, py), image.green(px, py), image.blue(px, py)] }
    }

    function rgbOf(colour) {
        const c = Qt.tint(colour, "transparent")
        return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
    }

    function comparePixel(image, item, x, y, expected, what) {
        const got = pixelAt(image, item, x, y)
        const want = rgbOf(expected)
        for (let i = 0; i < 3; ++i) {
            verify(Math.abs(got.rgb[i] - want[i]) <= 2,
                   what + " at (" + got.x + ", " + got.y + ") is rgb(" + got.rgb + "), expected rgb(" + want + ")")
        }
    }

    function segmentAt(pill, index) {
        for (let i = 0; i < pill.children.length; ++i) {
            if (pill.children[i].objectName === "segment" + index)
                return pill.children[i]
        }
        return null
    }

    function test_gallery() {
        const pill = gallery.pill
        compare(pill.width, 118)
        gallery.focusedCheckbox.forceActiveFocus(Qt.TabFocusReason)
        verify(gallery.focusedCheckbox.visualFocus)
        const hovered = segmentAt(gallery.hoveredSegment, 0)
        mouseMove(hovered, hovered.width / 2, hovered.height / 2)
        gallery.openCombo.popup.open()
        tryVerify(function() { return gallery.openCombo.popup.opened })
        const fade = findChild(hovered, "fillAnimation")
        tryVerify(function() { return !fade.running })
        // A scene that has settled renders no frame of its own, so one is
        // asked for: the wait then ends on it instead of timing out.
        gallery.Window.window.update()
        verify(waitForRendering(gallery))

        const image = grabImage(gallery)
        image.save(Artifacts.screenshotPath("kit-part2.png"))

        // Only the pill's outer corners are rounded: there the surface shows
        // through, while inner joins are square and carry the border.
        const surface = Theme.colorSurfacePrimary
        const border = Theme.colorPrimaryBorder
        const fill = Theme.colorSurfaceElevated
        const bottom = pill.height - 1
        comparePixel(image, pill, 0, 0, surface, "first segment, top-left corner")
        comparePixel(image, pill, 0, bottom, surface, "first segment, bottom-left corner")
        comparePixel(image, pill, 117, 0, surface, "last segment, top-right corner")
        comparePixel(image, pill, 117, bottom, surface, "last segment, bottom-right corner")
        const joins = [39, 78]
        for (let j = 0; j < joins.length; ++j) {
            comparePixel(image, pill, joins[j], 0, border, "join at " + joins[j] + ", top")
            comparePixel(image, pill, joins[j], bottom, border, "join at " + joins[j] + ", bottom")
        }
        // Borders and a divider of one pixel between two fills.
        comparePixel(image, pill, 0, 16, border, "left border")
        comparePixel(image, pill, 20, 0, border, "top border")
        comparePixel(image, pill, 20, bottom, border, "bottom border")
        comparePixel(image, pill, 117, 16, border, "right border")
        comparePixel(image, pill, 38, 3, fill, "first fill beside the divider")
        comparePixel(image, pill, 39, 3, border, "divider")
        comparePixel(image, pill, 40, 3, fill, "second fill beside the divider")
        comparePixel(image, pill, 1, 16, fill, "first fill inside the border")
        comparePixel(image, pill, 3, 3, fill, "first fill inside the rounded corner")

        // The 0 dB grid line runs within a pixel of the handle's centre at 0 dB.
        const eq = gallery.equalizer
        const column = 55
        const expected = 10 + 54 + (200 / 7) * 3
        const grid = rgbOf(eq.gridColor)
        const ground = rgbOf(eq.backgroundColor)
        let lineRow = -1
        let strongest = 0
        for (let y = Math.floor(expected) - 4; y <= Math.floor(expected) + 4; ++y) {
            const blue = pixelAt(image, eq, column, y).rgb[2]
            const strength = (blue - ground[2]) / (grid[2] - ground[2])
            if (strength > strongest) {
                strongest = strength
                lineRow = y
            }
        }
        verify(strongest > 0.5, "no grid line near y = " + expected + " (strongest " + strongest + ")")
        comparePixel(image, eq, column, Math.floor(expected) - 4, eq.backgroundColor, "above the line")
        comparePixel(image, eq, column, Math.floor(expected) + 4, eq.backgroundColor, "below the line")

        const slider = findChild(findChild(eq, "sliderRepeater").itemAt(0), "bandSlider")
        compare(slider.value, 0)
        const centre = slider.handle.mapToItem(eq, 8, 8).y
        verify(Math.abs(lineRow + 0.5 - centre) <= 1,
               "line at row " + lineRow + ", 0 dB handle centre at " + centre)
    }
}
