import QtQuick
import QtTest
import App.Theme
import App.Controls

TestCase {
    id: testCase
    name: "Buttons"
    width: 400
    height: 300
    when: windowShown
    visible: true

    function init() {
        failOnWarning(/.?/)
    }

    function compareColor(actual, expected, message) {
        const a = Qt.tint(actual, "transparent")
        const e = Qt.tint(expected, "transparent")
        const channels = ["r", "g", "b", "a"]
        for (let i = 0; i < channels.length; ++i) {
            const c = channels[i]
            verify(Math.abs(a[c] - e[c]) <= 1 / 255 + 1e-6,
                   (message || "") + ": " + actual + ", expected " + expected)
        }
    }

    function ringOf(control) {
        const children = control.background.children
        for (let i = 0; i < children.length; ++i) {
            if (children[i].controlRadius !== undefined)
                return children[i]
        }
        return null
    }

    function fillAnimation(control) {
        return findChild(control.background, "fillAnimation")
    }

    // Lets a started cross-fade end; the fade itself is checked by its
    // duration and easing, never by timing frames.
    function settle(control) {
        const fade = fillAnimation(control)
        if (fade)
            tryVerify(function() { return !fade.running })
    }

    function hoverOn(control) {
        mouseMove(control, control.width / 2, control.height / 2)
    }

    function hoverOff(control) {
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
    }

    Component {
        id: buttonComponent
        Button {
            x: 20
            y: 20
            text: "Apply"
        }
    }

    Component {
        id: iconButtonComponent
        IconButton {
            x: 20
            y: 20
        }
    }

    Component {
        id: filledButtonComponent
        FilledButton {
            x: 20
            y: 20
            text: "Create"
        }
    }

    Component {
        id: topbarButtonComponent
        TopbarButton {
            x: 20
            y: 20
            text: "Sequences"
        }
    }

    Component {
        id: ringHolder
        Item {
            width: 100
            height: 30
            property alias ring: ring
            FocusRing {
                id: ring
                shown: true
            }
        }
    }

    function test_focusRingGeometry_data() {
        return [
            { tag: "default radius", controlRadius: undefined, radius: 9 },
            { tag: "square frame", controlRadius: 0, radius: 4 },
            { tag: "pill", controlRadius: 15, radius: 19 }
        ]
    }

    function test_focusRingGeometry(data) {
        const holder = createTemporaryObject(ringHolder, testCase)
        const ring = holder.ring
        if (data.controlRadius !== undefined)
            ring.controlRadius = data.controlRadius
        compare(Qt.point(ring.x, ring.y), Qt.point(-4, -4))
        compare(Qt.size(ring.width, ring.height), Qt.size(108, 38))
        compare(ring.radius, data.radius)
        compare(ring.border.width, 2)
        compareColor(ring.border.color, Theme.colorFocusRing, "ring")
        compareColor(ring.color, "transparent", "ring fill")
        compare(ring.z, 10)
        verify(ring.visible)
        ring.shown = false
        verify(!ring.visible)
    }

    // A field holds the focus; Tab moves it onto the button, which shows its
    // ring. A click neither takes the field's focus nor shows a ring.
    Component {
        id: focusScene
        Column {
            property alias field: field
            property alias slot: slot
            TextInput {
                id: field
                width: 100
                height: 20
                text: "typed"
                activeFocusOnTab: true
            }
            Item {
                id: slot
                width: 200
                height: 60
            }
        }
    }

    function test_focusRingOnKeyboardOnly_data() {
        return [
            { tag: "Button", component: buttonComponent },
            { tag: "IconButton", component: iconButtonComponent },
            { tag: "FilledButton", component: filledButtonComponent },
            { tag: "TopbarButton", component: topbarButtonComponent }
        ]
    }

    function test_focusRingOnKeyboardOnly(data) {
        const scene = createTemporaryObject(focusScene, testCase)
        const control = createTemporaryObject(data.component, scene.slot, { text: "Go" })
        const ring = ringOf(control)
        verify(ring)

        scene.field.forceActiveFocus()
        mouseClick(control)
        verify(scene.field.activeFocus, "a click took the field's focus")
        verify(!control.activeFocus)
        verify(!ring.visible)

        keyClick(Qt.Key_Tab)
        verify(control.activeFocus)
        verify(control.visualFocus)
        verify(ring.visible)
    }

    function test_buttonFillFollowsPressAndHover() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const fade = fillAnimation(button)
        compareColor(button.background.color, Theme.colorSurfaceElevated, "rest")

        hoverOn(button)
        compare(fade.duration, 80)
        compare(fade.easing.type, Easing.Linear)
        settle(button)
        compareColor(button.background.color, Theme.colorSurfaceElevatedHover, "hovered")

        mousePress(button)
        compare(fade.duration, 0)
        compareColor(button.background.color, Theme.colorPrimary, "pressed shows at once")

        mouseRelease(button)
        compare(fade.duration, 80)
        verify(fade.running, "the release cross-fades")
        settle(button)
        compareColor(button.background.color, "#3b64a4", "released under the pointer")

        hoverOff(button)
        compare(fade.duration, 80)
        settle(button)
        compareColor(button.background.color, Theme.colorSurfaceElevated, "pointer gone")
    }

    // A caller holding down keeps the pressed look, pointer or not.
    function test_buttonHeldDown() {
        const button = createTemporaryObject(buttonComponent, testCase)
        button.down = true
        compareColor(button.background.color, Theme.colorPrimary, "held")
        hoverOn(button)
        settle(button)
        compareColor(button.background.color, Theme.colorPrimary, "held, hovered")
        hoverOff(button)
        settle(button)
        compareColor(button.background.color, Theme.colorPrimary, "held, pointer gone")
    }

    function test_buttonLook() {
        const button = createTemporaryObject(buttonComponent, testCase, { text: "" })
        compare(button.implicitHeight, 32)
        compare(button.height, 32)
        compare(button.background.radius, 5)
        compare(button.background.border.width, 1)
        compareColor(button.background.border.color, Theme.colorPrimaryBorder, "border")
        compare(button.contentItem.font.family, Theme.fontFamilyPrimary)
        compare(button.contentItem.font.pixelSize, 12)
        compare(button.focusPolicy, Qt.TabFocus)

        // The primary and checked looks belong to IconButton.
        button.highlighted = true
        button.checkable = true
        button.checked = true
        settle(button)
        compareColor(button.background.color, Theme.colorSurfaceElevated, "highlighted and checked")
        compare(button.contentItem.font.weight, Theme.weightRegular)
    }

    function test_disabledLook_data() {
        return [
            { tag: "Button", component: buttonComponent, opacity: 0.5 },
            { tag: "IconButton", component: iconButtonComponent, opacity: 0.5 },
            // Dimming a filled button is its screen's choice.
            { tag: "FilledButton", component: filledButtonComponent, opacity: 1 }
        ]
    }

    function test_disabledLook(data) {
        const control = createTemporaryObject(data.component, testCase)
        const cursor = findChild(control, "cursorHandler")
        compare(control.opacity, 1)
        compare(cursor.cursorShape, Qt.PointingHandCursor)
        const fill = control.background.color
        control.enabled = false
        compare(control.opacity, data.opacity)
        compare(cursor.cursorShape, Qt.ArrowCursor)
        compareColor(control.background.color, fill, "disabled fill")
    }

    // The fill table of the icon button, first matching row wins. The pointer
    // is over the button whenever it is pressed.
    function test_iconButtonFill_data() {
        const primaryHover = Qt.tint(Theme.colorPrimary, Theme.colorHoverWash)
        return [
            { tag: "rest", fill: Theme.colorSurfaceElevated },
            { tag: "hovered", hovered: true, fill: Theme.colorSurfaceElevatedHover },
            { tag: "pressed", pressed: true, fill: Theme.colorPrimary },
            { tag: "checked", checked: true, fill: Theme.colorPrimary },
            { tag: "checked, hovered", checked: true, hovered: true, fill: Theme.colorPrimary },
            { tag: "highlighted", highlighted: true, fill: Theme.colorPrimary },
            { tag: "highlighted, hovered", highlighted: true, hovered: true, fill: "#147bb6" },
            { tag: "highlighted, hovered (token)", highlighted: true, hovered: true, fill: primaryHover },
            { tag: "highlighted, pressed", highlighted: true, pressed: true, fill: Theme.colorSurfaceElevated },
            { tag: "checked, highlighted, hovered", checked: true, highlighted: true, hovered: true,
              fill: Theme.colorPrimary },
            { tag: "checked, highlighted, pressed", checked: true, highlighted: true, pressed: true,
              fill: Theme.colorSurfaceElevated },
            // The fill follows pressed: a caller cannot hold the pressed look.
            { tag: "held down by its caller", down: true, fill: Theme.colorSurfaceElevated }
        ]
    }

    function test_iconButtonFill(data) {
        const button = createTemporaryObject(iconButtonComponent, testCase, {
            iconCode: Theme.iconSuccess,
            text: "Save",
            highlighted: data.highlighted === true,
            checkable: data.checked === true,
            checked: data.checked === true,
            down: data.down === true
        })
        const fade = fillAnimation(button)
        if (data.hovered || data.pressed)
            hoverOn(button)
        if (data.pressed) {
            settle(button)
            mousePress(button)
            compare(fade.duration, 0)
        } else {
            settle(button)
        }
        compareColor(button.background.color, data.fill, data.tag)
        if (data.pressed) {
            mouseRelease(button)
            compare(fade.duration, 80)
        }
    }

    function test_iconButtonHighlightedLabel() {
        const button = createTemporaryObject(iconButtonComponent, testCase, { text: "Save" })
        const label = findChild(button, "label")
        compare(label.font.weight, Theme.weightRegular)
        button.highlighted = true
        compare(label.font.weight, Theme.weightDemiBold)
        compare(fillAnimation(button).duration, 80)
    }

    function test_iconButtonContent_data() {
        return [
            { tag: "glyph only", iconCode: Theme.iconWarning, text: "" },
            { tag: "label only", iconCode: "", text: "Add" },
            { tag: "glyph and label", iconCode: Theme.iconWarning, text: "Add" },
            { tag: "neither", iconCode: "", text: "" }
        ]
    }

    function test_iconButtonContent(data) {
        const button = createTemporaryObject(iconButtonComponent, testCase,
                                             { iconCode: data.iconCode, text: data.text })
        const glyph = findChild(button, "glyph")
        const label = findChild(button, "label")
        compare(glyph.visible, data.iconCode !== "")
        compare(label.visible, data.text !== "")

        const shown = [glyph, label].filter(item => item.visible)
        const row = glyph.parent
        let width = 0
        for (let i = 0; i < shown.length; ++i)
            width += shown[i].width
        if (shown.length === 2)
            width += 6
        compare(row.width, width, "a hidden item takes no room and no spacing")
        compare(button.implicitWidth, width + button.leftPadding + button.rightPadding)

        // The shown content is centred on the button.
        if (shown.length > 0) {
            const first = shown[0].mapToItem(button, 0, 0)
            const last = shown[shown.length - 1].mapToItem(button, shown[shown.length - 1].width, 0)
            fuzzyCompare((first.x + last.x) / 2, button.width / 2, 1)
            for (let j = 0; j < shown.length; ++j) {
                const centre = shown[j].mapToItem(button, 0, shown[j].height / 2)
                fuzzyCompare(centre.y, button.height / 2, 1)
            }
        }
    }

    function test_iconButtonSize_data() {
        return [
            { tag: "default glyph", iconSize: 18 },
            { tag: "large glyph", iconSize: 40 }
        ]
    }

    function test_iconButtonSize(data) {
        const small = createTemporaryObject(iconButtonComponent, testCase,
                                            { iconCode: Theme.iconInfo, iconSize: 18 })
        const button = createTemporaryObject(iconButtonComponent, testCase,
                                             { iconCode: Theme.iconInfo, iconSize: data.iconSize })
        const glyph = findChild(button, "glyph")
        compare(glyph.font.pixelSize, data.iconSize)
        compare(glyph.font.family, Theme.fontFamilyIcon)
        compare(button.implicitHeight, 32)
        compare(button.height, 32)
        verify(button.implicitWidth >= small.implicitWidth)
        if (data.iconSize > 18)
            verify(button.implicitWidth > small.implicitWidth, "a larger glyph widens the button")
        const centre = glyph.mapToItem(button, glyph.width / 2, glyph.height / 2)
        fuzzyCompare(centre.x, button.width / 2, 1)
        fuzzyCompare(centre.y, button.height / 2, 1)
    }

    // Hover shows the washed fill and leaving restores the fill at once.
    function test_filledButtonHover() {
        const button = createTemporaryObject(filledButtonComponent, testCase)
        compareColor(button.background.color, "#0070b0", "rest")
        hoverOn(button)
        compareColor(button.background.color, "#147bb6", "hovered")
        hoverOff(button)
        compareColor(button.background.color, "#0070b0", "left")

        // Pressing has no look of its own.
        hoverOn(button)
        mousePress(button)
        compareColor(button.background.color, "#147bb6", "pressed")
        mouseRelease(button)
    }

    function test_filledButtonForms_data() {
        return [
            { tag: "inline", strong: false, padding: 10, weight: Theme.weightRegular },
            { tag: "strong", strong: true, padding: 12, weight: Theme.weightDemiBold }
        ]
    }

    function test_filledButtonForms(data) {
        const button = createTemporaryObject(filledButtonComponent, testCase, { strong: data.strong })
        const label = button.contentItem
        compare(button.leftPadding, data.padding)
        compare(button.rightPadding, data.padding)
        compare(label.font.weight, data.weight)
        compare(label.font.pixelSize, Theme.fontSizeBody)
        compare(button.implicitWidth, label.implicitWidth + 2 * data.padding)
        compare(button.implicitHeight, data.strong ? 32 : label.implicitHeight)
        verify(label.implicitHeight < 32, "the label line is shorter than the strong form")
    }

    function test_filledButtonVariants() {
        const button = createTemporaryObject(filledButtonComponent, testCase)
        compare(button.background.border.width, 1)
        compareColor(button.background.border.color, Theme.colorBorder, "border")
        compare(button.background.radius, Theme.radiusMd)
        button.bordered = false
        compare(button.background.border.width, 0)

        button.fill = Theme.colorSurfaceElevated
        button.textColor = Theme.colorTextSecondary
        compareColor(button.background.color, Theme.colorSurfaceElevated, "tinted fill")
        compareColor(button.contentItem.color, Theme.colorTextSecondary, "tinted label")
        hoverOn(button)
        compareColor(button.background.color, Theme.colorSurfaceElevatedHover, "tinted hover")
    }

    function test_topbarButtonStates_data() {
        return [
            { tag: "unchecked", checked: false, enabled: true },
            { tag: "checked", checked: true, enabled: true },
            { tag: "checked, disabled", checked: true, enabled: false },
            { tag: "unchecked, disabled", checked: false, enabled: false }
        ]
    }

    function test_topbarButtonStates(data) {
        const button = createTemporaryObject(topbarButtonComponent, testCase,
                                             { checked: data.checked, enabled: data.enabled })
        const label = findChild(button, "label")
        const bar = findChild(button, "checkedBar")
        compare(button.opacity, data.enabled ? 1 : 0.5)
        compare(label.font.bold, data.checked)
        compareColor(label.color, data.checked ? Theme.colorTextPrimary : Theme.colorTextTertiary, "label")
        compare(bar.visible, data.checked)
        compare(bar.height, 3)
        compare(bar.width, button.width)
        compare(bar.y + bar.height, button.height)
        compareColor(bar.color, Theme.colorTextPrimary, "bar")
        compare(ringOf(button).radius, 7)
    }

    function test_topbarButtonLayout() {
        const button = createTemporaryObject(topbarButtonComponent, testCase)
        const label = findChild(button, "label")
        verify(button.checkable)
        compare(label.font.pixelSize, 18)
        compare(button.implicitWidth, label.implicitWidth)
        compare(button.implicitHeight, label.implicitHeight + 20)
        // The label box is 20 px less high than the button and centred on it.
        compare(label.width, button.width)
        compare(label.height, button.height - 20)
        const centre = label.mapToItem(button, label.width / 2, label.height / 2)
        compare(centre.y, button.height / 2)

        mouseClick(button)
        verify(button.checked)
        mouseClick(button)
        verify(!button.checked)
    }

    Component {
        id: topbarComponent
        Topbar {}
    }

    Component {
        id: filledTopbarComponent
        Topbar {
            property alias button: button
            width: 300
            TopbarButton {
                id: button
                text: "Overlays"
            }
        }
    }

    function test_topbar() {
        const empty = createTemporaryObject(topbarComponent, testCase)
        compare(empty.implicitHeight, 0, "an empty bar has no height")
        compare(empty.leftPadding, 8)
        compare(empty.rightPadding, 8)
        compare(empty.topPadding, 0)
        compare(empty.bottomPadding, 0)
        compareColor(empty.background.color, Theme.colorSurfacePrimary, "bar")

        const bar = createTemporaryObject(filledTopbarComponent, testCase)
        compare(bar.implicitHeight, bar.button.implicitHeight)
        const line = bar.background.children[0]
        compare(line.height, 1)
        compare(line.width, bar.width)
        compare(line.y + line.height, bar.height)
        compareColor(line.color, Theme.colorSurfaceSecondary, "line")
    }
}
