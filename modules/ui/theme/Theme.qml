pragma Singleton
import QtQuick

// The one source of the interface's look. Screens and controls take colours,
// fonts, sizes, spacing, glyphs and state values from here by name and never
// from raw numbers, so a change of look is a change of this file.
QtObject {
    // Raw shades: shade 1 the darkest, 9 the lightest.
    readonly property color paletteBlue1: "#00263c"
    readonly property color paletteBlue2: "#063e67"
    readonly property color paletteBlue3: "#2a579c"
    readonly property color paletteBlue4: "#0070b0"
    readonly property color paletteBlue5: "#0181c9"
    readonly property color paletteBlue6: "#00aef3"
    readonly property color paletteBlue7: "#4dc4f6"
    readonly property color paletteBlue8: "#99ddfb"
    readonly property color paletteBlue9: "#d6f0fd"

    readonly property color paletteGreen1: "#033d1f"
    readonly property color paletteGreen2: "#056632"
    readonly property color paletteGreen3: "#088a46"
    readonly property color paletteGreen4: "#28a452"
    readonly property color paletteGreen5: "#48b95e"
    readonly property color paletteGreen6: "#79c86b"
    readonly property color paletteGreen7: "#aad357"
    readonly property color paletteGreen8: "#cce48f"
    readonly property color paletteGreen9: "#eaf5c9"

    readonly property color paletteRed1: "#5c0a12"
    readonly property color paletteRed2: "#8e1420"
    readonly property color paletteRed3: "#c01e2e"
    readonly property color paletteRed4: "#d61a38"
    readonly property color paletteRed5: "#ec1941"
    readonly property color paletteRed6: "#f15257"
    readonly property color paletteRed7: "#f58a8d"
    readonly property color paletteRed8: "#f9bcbe"
    readonly property color paletteRed9: "#fde5e6"

    readonly property color paletteOrange1: "#7a3408"
    readonly property color paletteOrange2: "#b85810"
    readonly property color paletteOrange3: "#e06c1a"
    readonly property color paletteOrange4: "#f78234"
    readonly property color paletteOrange5: "#f6a125"
    readonly property color paletteOrange6: "#fdb132"
    readonly property color paletteOrange7: "#fdc96a"
    readonly property color paletteOrange8: "#fddfa2"
    readonly property color paletteOrange9: "#fef2d9"

    readonly property color paletteGray1: "#1a1a1a"
    readonly property color paletteGray2: "#3d3d3d"
    readonly property color paletteGray3: "#5c5c5c"
    readonly property color paletteGray4: "#888888"
    readonly property color paletteGray5: "#aaaaaa"
    // Not #cccccc: this shade reaches 4.5:1 on the elevated surface.
    readonly property color paletteGray6: "#cfcfcf"
    readonly property color paletteGray7: "#e1e1e1"
    readonly property color paletteGray8: "#f2f2f2"
    readonly property color paletteGray9: "#fafafa"

    readonly property color paletteBlack: "#000000"
    readonly property color paletteWhite: "#ffffff"

    // Surfaces and the primary action.
    readonly property color colorSurfacePrimary: paletteBlue1
    readonly property color colorSurfaceSecondary: paletteBlue2
    readonly property color colorSurfaceElevated: paletteBlue3
    // Not the brand blue: white text reaches 5.32:1 here, 4.21:1 there.
    readonly property color colorPrimary: paletteBlue4
    readonly property color colorPrimaryBorder: paletteBlue6

    // Status: the plain tone marks, the light tone is text, the fill is
    // under white text.
    readonly property color colorSuccess: paletteGreen7
    readonly property color colorSuccessLight: paletteGreen8
    readonly property color colorSuccessLighter: paletteGreen9
    readonly property color colorDanger: paletteRed6
    readonly property color colorDangerBorder: paletteRed6
    readonly property color colorDangerLight: paletteRed8
    readonly property color colorDangerFill: paletteRed3
    readonly property color colorTierChip: paletteOrange6
    readonly property color colorWarning: paletteOrange4
    readonly property color colorWarningAlt: paletteOrange5
    readonly property color colorWarningLight: paletteOrange7
    // Text and outline only, never a fill.
    readonly property color colorOnAirLock: paletteOrange6

    // Categorical colours: they carry no status.
    readonly property color colorCablePicture: paletteBlue7
    readonly property color colorCableSound: paletteGreen5
    readonly property color colorMeter: paletteGreen5
    readonly property color colorLaneAudio: paletteGreen2
    readonly property color colorLaneScreen: paletteBlue4

    // Text, most to least emphasis. Tertiary is never text on the elevated
    // surface (3.07:1): there it is for borders and icons only.
    readonly property color colorTextPrimary: paletteWhite
    readonly property color colorTextSecondary: paletteGray6
    readonly property color colorTextTertiary: paletteGray5
    readonly property color colorTextInverse: paletteBlack
    readonly property color colorTextOnFillMuted: paletteBlue9

    readonly property color colorBorder: paletteBlue6
    readonly property color colorBorderSubtle: paletteGray6
    readonly property color colorSurfaceLight: paletteGray7
    readonly property color colorSurfaceLighter: paletteGray8
    readonly property color colorBoardOff: paletteBlack
    readonly property color colorLiveProgress: Qt.rgba(1, 1, 1, 0.18)
    readonly property color colorStatusIdle: paletteGray3

    // Waveforms: greens of their own, apart from the status colours.
    readonly property color colorWaveformBackground: colorSurfacePrimary
    readonly property color colorWaveformBody: paletteGreen3
    readonly property color colorWaveformRmsCore: paletteGreen5
    readonly property color colorWaveformLowTint: Qt.tint(paletteGreen3, Qt.rgba(1, 0.85, 0.25, 0.22))
    readonly property color colorWaveformMidTint: paletteGreen4
    readonly property color colorWaveformHighTint: Qt.tint(paletteGreen5, Qt.rgba(0.3, 0.95, 0.95, 0.22))
    readonly property color colorWaveformPlayhead: paletteRed5
    readonly property color colorWaveformCueLine: colorWarning

    // Interaction states.
    readonly property color colorHoverWash: Qt.rgba(1, 1, 1, 0.08)
    // The wash tinted into the resting fill: a fill replaced by the wash
    // would read darker than rest, not lighter.
    readonly property color colorSurfaceElevatedHover: Qt.tint(colorSurfaceElevated, colorHoverWash)
    readonly property color colorFocusRing: paletteBlue8
    readonly property color colorBackdrop: Qt.rgba(0, 0, 0, 0.65)
    readonly property color colorShadow: Qt.rgba(0, 0, 0, 0.6)
    readonly property color colorDividerOnDialog: Qt.rgba(1, 1, 1, 0.06)

    // The fills a hot button can take; the label ink on each is onColor.
    readonly property var hotButtonPalette: [
        paletteRed2, paletteRed3, paletteRed6, paletteOrange2, paletteOrange5, paletteGreen2,
        paletteGreen3, paletteGreen7, paletteBlue3, paletteBlue4, paletteBlue7, paletteGray2
    ]

    // The colours an operator picks for tags and tag categories, in menu order.
    readonly property var swatchColors: [
        { name: qsTr("Blue"), color: paletteBlue5 },
        { name: qsTr("Light blue"), color: paletteBlue7 },
        { name: qsTr("Green"), color: paletteGreen5 },
        { name: qsTr("Lime"), color: paletteGreen7 },
        { name: qsTr("Orange"), color: paletteOrange4 },
        { name: qsTr("Amber"), color: paletteOrange6 },
        { name: qsTr("Red"), color: paletteRed6 },
        { name: qsTr("Gray"), color: colorTextSecondary }
    ]

    // Fonts, registered by the entry point before any window shows.
    readonly property string fontFamilyPrimary: "Open Sans"
    readonly property string fontFamilyMono: "Chivo Mono"
    readonly property string fontFamilyIcon: "Font Awesome 7 Free"

    // Status glyphs: circle, triangle and square, so a status reads without colour.
    readonly property string iconSuccess: "\uf058"
    readonly property string iconWarning: "\uf071"
    readonly property string iconDanger: "\uf2d3"
    readonly property string iconInfo: "\uf05a"

    // Type scale; nothing below 10 px.
    readonly property int fontSizeXs: 10
    readonly property int fontSizeSm: 11
    readonly property int fontSizeBody: 12
    readonly property int fontSizeMd: 13
    readonly property int fontSizeLg: 14
    readonly property int fontSizeXl: 16
    readonly property int fontSize2xl: 20
    readonly property int fontSize3xl: 24

    readonly property int weightRegular: Font.Normal
    readonly property int weightMedium: Font.Medium
    readonly property int weightDemiBold: Font.DemiBold
    readonly property int weightBold: Font.Bold

    readonly property real radiusNone: 0
    readonly property real radiusSm: 3
    readonly property real radiusMd: 5
    readonly property real radiusLg: 8
    readonly property real radiusXl: 12
    readonly property real radiusXxl: 16

    readonly property real spacingXs: 4
    readonly property real spacingSm: 8
    readonly property real spacingMd: 12
    readonly property real spacingLg: 16
    readonly property real spacingXl: 20
    readonly property real spacing2xl: 24
    readonly property real spacing3xl: 32
    readonly property real spacing4xl: 40

    readonly property real opacityDisabled: 0.5
    readonly property real focusRingWidth: 2
    // The ring is drawn this far outside the control, so it never merges
    // with the control's own border.
    readonly property real focusRingOffset: 2

    // Windows narrower than this get the compact layouts (Fold.compact).
    readonly property real foldWidth: 1500

    // The ink for text on a fill: black or white, whichever has the higher
    // contrast, by relative luminance. Alpha is ignored, so a translucent
    // fill gets the ink of its opaque colour.
    function onColor(fill) {
        const c = Qt.tint(fill, "transparent")
        if (!c)
            return colorTextPrimary
        const linear = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        const luminance = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
        return luminance > 0.179 ? colorTextInverse : colorTextPrimary
    }

    // Whether the pair is a hot-button palette fill with its automatic ink;
    // the colour picker shows any other pair as a custom colour.
    function isPaletteColor(fill, ink) {
        const f = Qt.tint(fill, "transparent")
        const i = Qt.tint(ink, "transparent")
        if (!f || !i || !Qt.colorEqual(i, onColor(f)))
            return false
        return hotButtonPalette.some(entry => Qt.colorEqual(entry, f))
    }
}
