import QtQuick
import QtTest
import App.Theme
import App.Controls

TestCase {
    id: testCase
    name: "Theme"

    function init() {
        failOnWarning(/.?/)
    }

    // Colours compare per channel: exact tokens within rounding of 8 bits,
    // derived ones ("about") within one step of 8 bits.
    function compareColor(actual, expected, tolerance, message) {
        const a = Qt.tint(actual, "transparent")
        const e = Qt.tint(expected, "transparent")
        verify(a !== null, message + ": not a colour: " + actual)
        const channels = ["r", "g", "b", "a"]
        for (let i = 0; i < channels.length; ++i) {
            const c = channels[i]
            verify(Math.abs(a[c] - e[c]) <= tolerance,
                   message + ": " + c + " is " + a[c] + ", expected " + e[c] + " (" + actual + " vs " + expected + ")")
        }
    }

    readonly property real exact: 0.5 / 255 + 1e-6
    readonly property real about: 1 / 255 + 1e-6

    readonly property var palette: ({
        Blue: ["#00263c", "#063e67", "#2a579c", "#0070b0", "#0181c9", "#00aef3", "#4dc4f6", "#99ddfb", "#d6f0fd"],
        Green: ["#033d1f", "#056632", "#088a46", "#28a452", "#48b95e", "#79c86b", "#aad357", "#cce48f", "#eaf5c9"],
        Red: ["#5c0a12", "#8e1420", "#c01e2e", "#d61a38", "#ec1941", "#f15257", "#f58a8d", "#f9bcbe", "#fde5e6"],
        Orange: ["#7a3408", "#b85810", "#e06c1a", "#f78234", "#f6a125", "#fdb132", "#fdc96a", "#fddfa2", "#fef2d9"],
        Gray: ["#1a1a1a", "#3d3d3d", "#5c5c5c", "#888888", "#aaaaaa", "#cfcfcf", "#e1e1e1", "#f2f2f2", "#fafafa"]
    })

    function test_colorTokens_data() {
        const rows = []
        for (const family in palette) {
            for (let shade = 1; shade <= 9; ++shade)
                rows.push({ tag: "palette" + family + shade, value: palette[family][shade - 1] })
        }
        return rows.concat([
            { tag: "paletteBlack", value: "#000000" },
            { tag: "paletteWhite", value: "#ffffff" },
            { tag: "colorSurfacePrimary", value: "#00263c" },
            { tag: "colorSurfaceSecondary", value: "#063e67" },
            { tag: "colorSurfaceElevated", value: "#2a579c" },
            { tag: "colorPrimary", value: "#0070b0" },
            { tag: "colorPrimaryBorder", value: "#00aef3" },
            { tag: "colorSuccess", value: "#aad357" },
            { tag: "colorSuccessLight", value: "#cce48f" },
            { tag: "colorSuccessLighter", value: "#eaf5c9" },
            { tag: "colorDanger", value: "#f15257" },
            { tag: "colorDangerBorder", value: "#f15257" },
            { tag: "colorDangerLight", value: "#f9bcbe" },
            { tag: "colorDangerFill", value: "#c01e2e" },
            { tag: "colorTierChip", value: "#fdb132" },
            { tag: "colorWarning", value: "#f78234" },
            { tag: "colorWarningAlt", value: "#f6a125" },
            { tag: "colorWarningLight", value: "#fdc96a" },
            { tag: "colorOnAirLock", value: "#fdb132" },
            { tag: "colorCablePicture", value: "#4dc4f6" },
            { tag: "colorCableSound", value: "#48b95e" },
            { tag: "colorMeter", value: "#48b95e" },
            { tag: "colorLaneAudio", value: "#056632" },
            { tag: "colorLaneScreen", value: "#0070b0" },
            { tag: "colorTextPrimary", value: "#ffffff" },
            { tag: "colorTextSecondary", value: "#cfcfcf" },
            { tag: "colorTextTertiary", value: "#aaaaaa" },
            { tag: "colorTextInverse", value: "#000000" },
            { tag: "colorTextOnFillMuted", value: "#d6f0fd" },
            { tag: "colorBorder", value: "#00aef3" },
            { tag: "colorBorderSubtle", value: "#cfcfcf" },
            { tag: "colorSurfaceLight", value: "#e1e1e1" },
            { tag: "colorSurfaceLighter", value: "#f2f2f2" },
            { tag: "colorBoardOff", value: "#000000" },
            { tag: "colorLiveProgress", value: Qt.rgba(1, 1, 1, 0.18) },
            { tag: "colorStatusIdle", value: "#5c5c5c" },
            { tag: "colorWaveformBackground", value: "#00263c" },
            { tag: "colorWaveformBody", value: "#088a46" },
            { tag: "colorWaveformRmsCore", value: "#48b95e" },
            { tag: "colorWaveformLowTint", value: "#3e9b45", tolerance: about },
            { tag: "colorWaveformMidTint", value: "#28a452" },
            { tag: "colorWaveformHighTint", value: "#49c67f", tolerance: about },
            { tag: "colorWaveformPlayhead", value: "#ec1941" },
            { tag: "colorWaveformCueLine", value: "#f78234" },
            { tag: "colorHoverWash", value: Qt.rgba(1, 1, 1, 0.08) },
            { tag: "colorSurfaceElevatedHover", value: "#3b64a4", tolerance: about },
            { tag: "colorFocusRing", value: "#99ddfb" },
            { tag: "colorBackdrop", value: Qt.rgba(0, 0, 0, 0.65) },
            { tag: "colorShadow", value: Qt.rgba(0, 0, 0, 0.6) },
            { tag: "colorDividerOnDialog", value: Qt.rgba(1, 1, 1, 0.06) }
        ])
    }

    function test_colorTokens(data) {
        compareColor(Theme[data.tag], data.value, data.tolerance === undefined ? exact : data.tolerance, data.tag)
    }

    function test_scalarTokens_data() {
        return [
            { tag: "fontFamilyPrimary", value: "Open Sans" },
            { tag: "fontFamilyMono", value: "Chivo Mono" },
            { tag: "fontFamilyIcon", value: "Font Awesome 7 Free" },
            { tag: "iconSuccess", value: "\uf058" },
            { tag: "iconWarning", value: "\uf071" },
            { tag: "iconDanger", value: "\uf2d3" },
            { tag: "iconInfo", value: "\uf05a" },
            { tag: "fontSizeXs", value: 10 },
            { tag: "fontSizeSm", value: 11 },
            { tag: "fontSizeBody", value: 12 },
            { tag: "fontSizeMd", value: 13 },
            { tag: "fontSizeLg", value: 14 },
            { tag: "fontSizeXl", value: 16 },
            { tag: "fontSize2xl", value: 20 },
            { tag: "fontSize3xl", value: 24 },
            { tag: "weightRegular", value: 400 },
            { tag: "weightMedium", value: 500 },
            { tag: "weightDemiBold", value: 600 },
            { tag: "weightBold", value: 700 },
            { tag: "radiusNone", value: 0 },
            { tag: "radiusSm", value: 3 },
            { tag: "radiusMd", value: 5 },
            { tag: "radiusLg", value: 8 },
            { tag: "radiusXl", value: 12 },
            { tag: "radiusXxl", value: 16 },
            { tag: "spacingXs", value: 4 },
            { tag: "spacingSm", value: 8 },
            { tag: "spacingMd", value: 12 },
            { tag: "spacingLg", value: 16 },
            { tag: "spacingXl", value: 20 },
            { tag: "spacing2xl", value: 24 },
            { tag: "spacing3xl", value: 32 },
            { tag: "spacing4xl", value: 40 },
            { tag: "opacityDisabled", value: 0.5 },
            { tag: "focusRingWidth", value: 2 },
            { tag: "focusRingOffset", value: 2 },
            { tag: "foldWidth", value: 1500 }
        ]
    }

    function test_scalarTokens(data) {
        compare(Theme[data.tag], data.value, data.tag)
    }

    function test_colorLists() {
        const palette = [
            "#8e1420", "#c01e2e", "#f15257", "#b85810", "#f6a125", "#056632",
            "#088a46", "#aad357", "#2a579c", "#0070b0", "#4dc4f6", "#3d3d3d"
        ]
        compare(Theme.hotButtonPalette.length, palette.length)
        for (let i = 0; i < palette.length; ++i)
            compareColor(Theme.hotButtonPalette[i], palette[i], exact, "hotButtonPalette[" + i + "]")

        const swatches = [
            ["Blue", "#0181c9"], ["Light blue", "#4dc4f6"], ["Green", "#48b95e"], ["Lime", "#aad357"],
            ["Orange", "#f78234"], ["Amber", "#fdb132"], ["Red", "#f15257"], ["Gray", "#cfcfcf"]
        ]
        compare(Theme.swatchColors.length, swatches.length)
        for (let j = 0; j < swatches.length; ++j) {
            compare(Theme.swatchColors[j].name, swatches[j][0])
            compareColor(Theme.swatchColors[j].color, swatches[j][1], exact, swatches[j][0])
        }
    }

    // Hover must read lighter than rest on a filled control.
    function test_hoverIsLighterInEveryChannel() {
        const rest = Theme.colorSurfaceElevated
        const hover = Theme.colorSurfaceElevatedHover
        verify(hover.r > rest.r && hover.g > rest.g && hover.b > rest.b, hover + " is not lighter than " + rest)
    }

    function test_onColor_data() {
        const white = "#ffffff"
        const black = "#000000"
        return [
            { tag: "paletteRed2", fill: Theme.paletteRed2, ink: white },
            { tag: "paletteRed3", fill: Theme.paletteRed3, ink: white },
            // Closest to the threshold from below (luminance about 0.172).
            { tag: "paletteOrange2", fill: Theme.paletteOrange2, ink: white },
            { tag: "paletteGreen2", fill: Theme.paletteGreen2, ink: white },
            { tag: "paletteBlue3", fill: Theme.paletteBlue3, ink: white },
            { tag: "paletteBlue4", fill: Theme.paletteBlue4, ink: white },
            { tag: "paletteGray2", fill: Theme.paletteGray2, ink: white },
            { tag: "paletteRed6", fill: Theme.paletteRed6, ink: black },
            { tag: "paletteOrange5", fill: Theme.paletteOrange5, ink: black },
            // Closest to the threshold from above (about 0.187).
            { tag: "paletteGreen3", fill: Theme.paletteGreen3, ink: black },
            { tag: "paletteGreen7", fill: Theme.paletteGreen7, ink: black },
            { tag: "paletteBlue7", fill: Theme.paletteBlue7, ink: black },
            { tag: "colorSuccess", fill: Theme.colorSuccess, ink: black },
            { tag: "paletteOrange6", fill: Theme.paletteOrange6, ink: black },
            { tag: "paletteGray7", fill: Theme.paletteGray7, ink: black },
            { tag: "white", fill: "#ffffff", ink: black },
            { tag: "black", fill: "#000000", ink: white },
            { tag: "colorPrimary", fill: Theme.colorPrimary, ink: white },
            // Alpha is ignored: a translucent fill takes its opaque colour's ink.
            { tag: "translucent light", fill: Qt.rgba(1, 1, 1, 0.1), ink: black },
            { tag: "translucent dark", fill: Qt.rgba(0.1, 0.1, 0.1, 0.9), ink: white },
            { tag: "transparent", fill: "transparent", ink: white }
        ]
    }

    function test_onColor(data) {
        compareColor(Theme.onColor(data.fill), data.ink, exact, data.tag)
    }

    function test_isPaletteColor_data() {
        return [
            { tag: "red2 with its white ink", fill: Theme.paletteRed2, ink: "#ffffff", expected: true },
            { tag: "red2 with black", fill: Theme.paletteRed2, ink: "#000000", expected: false },
            { tag: "red6 with its black ink", fill: Theme.paletteRed6, ink: "#000000", expected: true },
            { tag: "colour names", fill: "#8e1420", ink: "white", expected: true },
            { tag: "last entry", fill: Theme.paletteGray2, ink: "#ffffff", expected: true },
            { tag: "fill outside the list, white", fill: Theme.paletteRed1, ink: "#ffffff", expected: false },
            { tag: "fill outside the list, black", fill: Theme.paletteRed7, ink: "#000000", expected: false },
            { tag: "palette fill below full alpha", fill: Qt.rgba(Theme.paletteRed2.r, Theme.paletteRed2.g,
                                                                  Theme.paletteRed2.b, 0.99),
              ink: "#ffffff", expected: false }
        ]
    }

    function test_isPaletteColor(data) {
        compare(Theme.isPaletteColor(data.fill, data.ink), data.expected)
    }

    function test_foldCompact_data() {
        return [
            { tag: "no window yet", width: 0, compact: false },
            { tag: "negative", width: -1, compact: false },
            { tag: "not a number", width: NaN, compact: false },
            { tag: "one pixel", width: 1, compact: true },
            { tag: "1366 screen", width: 1366, compact: true },
            { tag: "just below the fold", width: 1499.9, compact: true },
            { tag: "at the fold", width: 1500, compact: false },
            { tag: "full HD", width: 1920, compact: false }
        ]
    }

    function test_foldCompact(data) {
        compare(Fold.compact(data.width), data.compact)
    }

    // Callers bind their flag to the window width; it turns exactly at the fold.
    Item {
        id: widthHolder
        property real windowWidth: 1400
        readonly property bool compact: Fold.compact(windowWidth)
    }

    function test_foldFollowsResize() {
        const flips = []
        const watch = function() { flips.push([widthHolder.windowWidth, widthHolder.compact]) }
        widthHolder.compactChanged.connect(watch)
        try {
            compare(widthHolder.compact, true)
            for (let w = 1400; w <= 1600; w += 50)
                widthHolder.windowWidth = w
            compare(flips, [[1500, false]])
        } finally {
            widthHolder.compactChanged.disconnect(watch)
            widthHolder.windowWidth = 1400
        }
    }
}
