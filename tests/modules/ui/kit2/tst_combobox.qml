import QtQuick
import QtTest
import App.Theme
import App.Controls

KitCase {
    id: testCase
    name: "ComboBox"
    height: 600

    Component {
        id: comboComponent
        ComboBox {
            x: 20
            y: 20
            width: 200
        }
    }

    Component {
        id: freeComboComponent
        ComboBox {}
    }

    Component {
        id: namedRows
        ListModel {
            ListElement { name: "House"; label: "Main house" }
            ListElement { name: "Pitch"; label: "Pitch side" }
        }
    }

    Component {
        id: labelRows
        ListModel {
            ListElement { label: "Main house" }
            ListElement { label: "Pitch side" }
        }
    }

    function listOf(combo) {
        return combo.popup.contentItem
    }

    function openPopup(combo) {
        combo.popup.open()
        tryVerify(function() { return combo.popup.opened })
        const list = listOf(combo)
        tryVerify(function() {
            return list.count === combo.count && (list.count === 0 || list.itemAtIndex(list.count - 1) !== null)
        })
    }

    function rowTexts(combo) {
        const list = listOf(combo)
        const texts = []
        for (let i = 0; i < list.count; ++i)
            texts.push(list.itemAtIndex(i).contentItem.text)
        return texts
    }

    function test_rowText_data() {
        return [
            { tag: "texts", model: () => ["Left", "Right"], rows: ["Left", "Right"] },
            { tag: "numbers", model: () => [0, 1, 2], rows: ["0", "1", "2"] },
            { tag: "falsy elements", model: () => [0, "", false], rows: ["0", "", "false"] },
            { tag: "objects with a name", model: () => [{ name: "Bus A" }, { name: "Bus B" }],
              rows: ["Bus A", "Bus B"] },
            { tag: "objects with textRole", textRole: "title",
              model: () => [{ title: "One", name: "n1" }, { title: "Two", name: "n2" }], rows: ["One", "Two"] },
            { tag: "list model with textRole", textRole: "label", model: () => createTemporaryObject(namedRows, testCase),
              rows: ["Main house", "Pitch side"] },
            { tag: "list model with a name role", model: () => createTemporaryObject(namedRows, testCase),
              rows: ["House", "Pitch"] },
            // A model of one role hands that role to the row as modelData.
            { tag: "list model of one role", model: () => createTemporaryObject(labelRows, testCase),
              rows: ["Main house", "Pitch side"] }
        ]
    }

    function test_rowText(data) {
        const combo = createTemporaryObject(comboComponent, testCase, { textRole: data.textRole || "" })
        combo.model = data.model()
        openPopup(combo)
        compare(rowTexts(combo), data.rows)
    }

    // Ten rows of 32 px: the popup lies on the box's bottom border line and
    // is as wide as the box.
    function test_popupGeometry() {
        const combo = createTemporaryObject(comboComponent, testCase,
                                            { model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"] })
        const popup = combo.popup
        openPopup(combo)
        compare(popup.height, 320)
        compare(popup.y, combo.height - 1)
        compare(popup.x, 0)
        compare(popup.width, combo.width)
        compare(popup.padding, 1)
        compare(listOf(combo).contentHeight, 320)
        compare(listOf(combo).height, 318, "the list scrolls by the padding")
        compareColor(popup.background.color, Theme.colorSurfaceSecondary, "popup fill")
        compareColor(popup.background.border.color, Theme.colorPrimaryBorder, "popup border")
        const row = listOf(combo).itemAtIndex(0)
        compare(row.width, combo.width)
        compare(row.height, 32)
    }

    // Rows exist only while the popup is open; each opening builds them from
    // the model of that moment.
    function test_rowsOnlyWhileOpen() {
        const combo = createTemporaryObject(comboComponent, testCase, { model: ["A", "B"] })
        const list = listOf(combo)
        compare(list.count, 0)
        openPopup(combo)
        compare(rowTexts(combo), ["A", "B"])
        combo.popup.close()
        tryVerify(function() { return !combo.popup.visible })
        compare(list.count, 0)

        combo.model = ["C", "D", "E"]
        openPopup(combo)
        compare(rowTexts(combo), ["C", "D", "E"])
    }

    function test_highlightedRow() {
        const combo = createTemporaryObject(comboComponent, testCase,
                                            { model: ["A", "B", "C", "D", "E", "F"], currentIndex: 2 })
        openPopup(combo)
        const list = listOf(combo)
        const looks = () => {
            const result = []
            for (let i = 0; i < list.count; ++i)
                result.push(list.itemAtIndex(i).highlighted)
            return result
        }
        compare(looks(), [false, false, true, false, false, false])
        const row = list.itemAtIndex(2)
        compareColor(row.background.color, Theme.colorPrimary, "highlighted fill")
        compareColor(row.background.border.color, Theme.colorPrimaryBorder, "highlighted border")
        compareColor(row.contentItem.color, Theme.colorTextPrimary, "highlighted text")
        const other = list.itemAtIndex(0)
        compareColor(other.background.color, Theme.colorSurfaceSecondary, "row fill")
        compareColor(other.background.border.color, "transparent", "row border")
        compareColor(other.contentItem.color, Theme.colorSurfaceLighter, "row text")

        mouseMove(list.itemAtIndex(5), 20, 16)
        tryVerify(function() { return combo.highlightedIndex === 5 })
        compare(looks(), [false, false, false, false, false, true])
    }

    // Held down, only the drop-down button changes; the box keeps its fill.
    function test_pressedIndicator() {
        const combo = createTemporaryObject(comboComponent, testCase, { model: ["A", "B"] })
        const indicator = combo.indicator
        compareColor(indicator.color, Theme.colorSurfaceElevated, "rest")
        compareColor(combo.background.color, Theme.colorSurfaceElevated, "box")

        mousePress(combo)
        compareColor(indicator.color, Theme.colorPrimary, "held")
        compareColor(combo.background.color, Theme.colorSurfaceElevated, "box held")
        mouseRelease(combo)
        tryVerify(function() { return combo.popup.opened })
        compareColor(indicator.color, Theme.colorSurfaceElevated, "open, released")
        compareColor(combo.background.color, Theme.colorSurfaceElevated, "box open")
        combo.popup.close()
    }

    function test_closedLook() {
        const combo = createTemporaryObject(comboComponent, testCase, { model: ["A"] })
        compare(combo.height, 32)
        compare(combo.font.family, Theme.fontFamilyPrimary)
        compare(combo.background.radius, 5)
        compare(combo.background.border.width, 1)
        compareColor(combo.background.border.color, Theme.colorPrimaryBorder, "border")
        compare(Qt.rect(combo.indicator.x, combo.indicator.y, combo.indicator.width, combo.indicator.height),
                Qt.rect(combo.width - 32, 0, 32, 32))
        compare(combo.indicator.radius, 5)
        compare(combo.contentItem.leftPadding, 12)
        compare(combo.contentItem.text, "A")
        compareColor(combo.contentItem.color, Theme.colorTextPrimary, "text")

        // Its own size follows the background's width.
        const free = createTemporaryObject(freeComboComponent, testCase, { model: ["A"] })
        verify(free.implicitWidth >= 120)
    }

    // A long current text ends before the drop-down button.
    function test_longTextElided() {
        const combo = createTemporaryObject(comboComponent, testCase, {
            width: 140,
            model: ["Main house speakers, left and right, and the pitch-side delay line"]
        })
        const text = combo.contentItem
        verify(text.truncated)
        compare(text.elide, Text.ElideRight)
        const end = text.mapToItem(combo, text.width - text.rightPadding, 0).x
        verify(end <= combo.indicator.x, "text runs to " + end + ", button starts at " + combo.indicator.x)
    }

    function test_focusRing() {
        const scene = createTemporaryObject(focusScene, testCase)
        const combo = createTemporaryObject(comboComponent, scene.slot, { x: 0, y: 0, model: ["A", "B"] })
        const ring = ringOf(combo.background)
        verify(ring)
        compare(ring.controlRadius, Theme.radiusMd)
        mouseClick(combo)
        tryVerify(function() { return combo.popup.opened })
        verify(!ring.visible, "a click shows no ring")
        combo.popup.close()
        tryVerify(function() { return !combo.popup.visible })

        scene.field.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(combo.activeFocus)
        verify(ring.visible)
    }

    Component {
        id: fieldIndicator
        ComboBoxIndicator {
            height: 24
        }
    }

    function test_indicatorOnItsOwn() {
        const indicator = createTemporaryObject(fieldIndicator, testCase)
        compare(Qt.size(indicator.width, indicator.height), Qt.size(32, 24))
        compareColor(indicator.color, Theme.colorSurfaceElevated, "rest")
        indicator.pressed = true
        compareColor(indicator.color, Theme.colorPrimary, "pressed")
        const glyph = indicator.children[0]
        compare(glyph.text, "\u25bc")
        compare(glyph.font.pixelSize, 10)
        fuzzyCompare(glyph.x + glyph.width / 2, 16, 0.5)
    }
}
