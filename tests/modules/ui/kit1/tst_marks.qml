import QtQuick
import QtTest
import App.Theme
import App.Controls

TestCase {
    id: testCase
    name: "Marks"
    width: 400
    height: 200
    when: windowShown
    visible: true

    function init() {
        failOnWarning(/.?/)
    }

    function compareColor(actual, expected, message) {
        verify(Qt.colorEqual(actual, expected), (message || "") + ": " + actual + ", expected " + expected)
    }

    function labelOf(chip) {
        return chip.children[0]
    }

    Component {
        id: chipComponent
        Chip {
            text: "On air"
        }
    }

    function test_chipInk_data() {
        return [
            { tag: "default tone", ink: "#ffffff" },
            { tag: "success", tone: Theme.colorSuccess, ink: "#000000" },
            { tag: "danger", tone: Theme.colorDanger, ink: "#000000" },
            { tag: "warning", tone: Theme.colorWarning, ink: "#000000" },
            { tag: "primary", tone: Theme.colorPrimary, ink: "#ffffff" },
            { tag: "transparent", tone: "transparent", ink: "#ffffff" }
        ]
    }

    function test_chipInk(data) {
        const chip = createTemporaryObject(chipComponent, testCase,
                                           data.tone === undefined ? {} : { tone: data.tone })
        compareColor(chip.textColor, data.ink, "textColor")
        compareColor(labelOf(chip).color, data.ink, "label")
        compareColor(chip.color, data.tone === undefined ? Theme.colorSurfaceElevated : data.tone, "fill")
    }

    // The default ink follows the tone; an ink the caller set stays.
    function test_chipToneChange() {
        const chip = createTemporaryObject(chipComponent, testCase)
        chip.tone = Theme.colorSuccess
        compareColor(chip.textColor, "#000000", "follows the tone")

        chip.textColor = Theme.colorTextOnFillMuted
        chip.tone = Theme.colorSurfaceSecondary
        compareColor(chip.textColor, Theme.colorTextOnFillMuted, "set by the caller")
        chip.tone = Theme.colorSuccess
        compareColor(labelOf(chip).color, Theme.colorTextOnFillMuted, "set by the caller")
    }

    function test_chipSize() {
        const empty = createTemporaryObject(chipComponent, testCase, { text: "" })
        compare(Qt.size(empty.width, empty.height), Qt.size(12, 16))
        compare(empty.radius, Theme.radiusLg, "a pill at 16 px")

        const chip = createTemporaryObject(chipComponent, testCase)
        const label = labelOf(chip)
        verify(label.implicitWidth > 0)
        compare(chip.implicitLabelWidth, label.implicitWidth)
        compare(chip.implicitWidth, label.implicitWidth + 12)
        compare(label.font.family, Theme.fontFamilyPrimary)
        compare(label.font.pixelSize, Theme.fontSizeXs)
        compare(label.font.weight, Theme.weightMedium)
        chip.fontSize = Theme.fontSizeBody
        compare(label.font.pixelSize, Theme.fontSizeBody)

        // Narrower than its label: the label runs out evenly on both sides.
        chip.width = label.implicitWidth - 10
        compare(label.width, label.implicitWidth)
        fuzzyCompare(label.x, -5, 0.5)
        fuzzyCompare(label.y + label.height / 2, chip.height / 2, 0.5)
    }

    Component {
        id: dotComponent
        StatusDot {}
    }

    function test_statusDot_data() {
        return [
            { tag: "dot", radius: 5 },
            { tag: "square", square: true, radius: 2 },
            { tag: "small dot", width: 6, height: 6, radius: 3 },
            // Wider than high: the radius follows the width, so the ends are round.
            { tag: "wide dot", width: 20, height: 10, radius: 10 }
        ]
    }

    function test_statusDot(data) {
        const properties = { square: data.square === true }
        if (data.width !== undefined) {
            properties.width = data.width
            properties.height = data.height
        }
        const dot = createTemporaryObject(dotComponent, testCase, properties)
        compare(Qt.size(dot.implicitWidth, dot.implicitHeight), Qt.size(10, 10))
        compare(dot.radius, data.radius)
        compareColor(dot.color, Theme.colorTextTertiary, "default tone")
        dot.tone = Theme.colorSuccess
        compareColor(dot.color, Theme.colorSuccess, "tone")
    }

    Component {
        id: dividerComponent
        Divider {}
    }

    Component {
        id: cardComponent
        Card {}
    }

    function test_dividerAndCard() {
        const divider = createTemporaryObject(dividerComponent, testCase)
        compare(divider.implicitHeight, 1)
        compare(divider.implicitWidth, 0)
        compareColor(divider.color, "#cfcfcf", "divider")

        const card = createTemporaryObject(cardComponent, testCase)
        compare(Qt.size(card.implicitWidth, card.implicitHeight), Qt.size(0, 0))
        compareColor(card.color, Theme.colorSurfaceSecondary, "card")
        compare(card.radius, Theme.radiusLg)
        compare(card.border.width, 1)
        compareColor(card.border.color, Theme.colorSurfacePrimary, "card border")
    }
}
