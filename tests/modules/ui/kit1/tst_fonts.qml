import QtQuick
import QtTest
import App.Theme
import HvxTest

// The built-in fonts answer the theme's families themselves: a family the
// font system only approximates (another font, or an older icon font of the
// host) fails here.
TestCase {
    name: "BuiltInFonts"

    function init() {
        failOnWarning(/.?/)
    }

    // The files the theme's families come from are built into the program,
    // so a host without them draws the same.
    function test_builtInFiles_data() {
        return [
            { tag: "OpenSans-Regular", path: ":/assets/fonts/OpenSans-Regular.ttf",
              family: Theme.fontFamilyPrimary, style: "Regular" },
            { tag: "OpenSans-SemiBold", path: ":/assets/fonts/OpenSans-SemiBold.ttf",
              family: Theme.fontFamilyPrimary, style: "Semibold" },
            { tag: "FontAwesomeFreeSolid", path: ":/assets/fonts/FontAwesomeFreeSolid.otf",
              family: Theme.fontFamilyIcon, style: "Solid" },
            { tag: "ChivoMono", path: ":/assets/fonts/ChivoMono-VariableFont_wght.ttf",
              family: Theme.fontFamilyMono, style: "Regular" }
        ]
    }

    function test_builtInFiles(data) {
        const font = FontProbe.fileFont(data.path)
        compare(font.family, data.family)
        compare(font.styleName, data.style)
    }

    function test_familyResolves_data() {
        return [
            { tag: "primary", family: Theme.fontFamilyPrimary, weight: Theme.weightRegular, style: "Regular" },
            { tag: "primary semi-bold", family: Theme.fontFamilyPrimary, weight: Theme.weightDemiBold,
              style: "Semibold" },
            { tag: "mono", family: Theme.fontFamilyMono, weight: Theme.weightRegular, style: "Regular" },
            { tag: "icon", family: Theme.fontFamilyIcon, weight: Theme.weightRegular, style: "Solid" }
        ]
    }

    function test_familyResolves(data) {
        const font = FontProbe.resolve(data.family, data.weight)
        compare(font.family, data.family)
        compare(font.styleName, data.style)
        verify(font.exactMatch, data.family + " at " + data.weight + " matched " + JSON.stringify(font))
    }

    // Every glyph the status marks and the screens draw from the icon font.
    function test_iconFontHasEveryGlyph() {
        const codePoints = [
            0xf001, 0xf008, 0xf009, 0xf00c, 0xf00d, 0xf013, 0xf054, 0xf058, 0xf059, 0xf05a, 0xf067, 0xf071,
            0xf077, 0xf078, 0xf0e7, 0xf14a, 0xf2d3, 0xf304, 0xf390, 0xf58d, 0xf58e, 0xf5fd, 0xf641
        ]
        const missing = FontProbe.missingGlyphs(Theme.fontFamilyIcon, Theme.weightRegular, codePoints)
        compare(missing.map(c => c.toString(16)), [])
    }

    // A text drawn in the primary family at the demi-bold weight uses the
    // semi-bold cut rather than a synthesised bold of the regular one.
    Text {
        id: semiBold
        text: "Semi-bold"
        font.family: Theme.fontFamilyPrimary
        font.weight: Theme.weightDemiBold
    }

    function test_textUsesSemiBoldCut() {
        compare(semiBold.fontInfo.family, Theme.fontFamilyPrimary)
        compare(semiBold.fontInfo.styleName, "Semibold")
    }
}
