import QtQuick
import QtQuick.Layouts
import QtTest
import App.Theme
import App.Controls

// The form field and the sidebar, which arrange what a screen puts in them.
KitCase {
    id: testCase
    name: "FormFieldAndSidebar"

    Component {
        id: formComponent
        Column {
            width: 300
            property alias field: field
            property alias input: input
            property alias below: below

            FormField {
                id: field
                label: "Output name"
                Rectangle {
                    id: input
                    width: parent.width
                    height: 30
                }
            }
            Rectangle {
                id: below
                width: 10
                height: 10
            }
        }
    }

    function test_formFieldSizing() {
        const form = createTemporaryObject(formComponent, testCase)
        const field = form.field
        const caption = findChild(field, "labelItem")
        const container = findChild(field, "controlContainer")
        compare(field.width, 300, "the field takes its parent's width")
        compare(container.width, 300)
        compare(form.input.width, 300)
        compare(field.implicitHeight, caption.implicitHeight + 30 + 4)
        compare(field.height, field.implicitHeight)
        compare(container.mapToItem(field, 0, 0).y, caption.implicitHeight + 4)
        compare(caption.text, "Output name")
        compare(caption.font.family, Theme.fontFamilyPrimary)
        compare(caption.font.pixelSize, 14)
        compareColor(caption.color, Theme.colorTextPrimary, "caption")
        compare(caption.wrapMode, Text.NoWrap)
        compare(caption.elide, Text.ElideNone)

        // A growing input moves the form below.
        form.input.height = 80
        compare(field.implicitHeight, caption.implicitHeight + 80 + 4)
        tryCompare(form.below, "y", field.height)
    }

    function test_formFieldDimsCaptionOnly() {
        const form = createTemporaryObject(formComponent, testCase)
        form.field.dimOpacity = Theme.opacityDisabled
        compare(findChild(form.field, "labelItem").opacity, 0.5)
        compare(form.field.opacity, 1)
        compare(findChild(form.field, "controlContainer").opacity, 1)
        compare(form.input.opacity, 1)
    }

    Component {
        id: layoutForm
        ColumnLayout {
            width: 240
            property alias field: field
            FormField {
                id: field
                Layout.fillWidth: true
                label: "Width"
                Rectangle { width: 50; height: 20 }
                Rectangle { width: 30; height: 40 }
            }
        }
    }

    // In a layout the field takes the layout's width; several items share
    // the container, which is no layout.
    function test_formFieldInLayout() {
        const form = createTemporaryObject(layoutForm, testCase)
        const field = form.field
        const container = findChild(field, "controlContainer")
        compare(field.width, 240)
        compare(container.width, 240)
        compare(container.children.length, 2)
        compare(container.children[0].y, container.children[1].y)
        compare(container.implicitHeight, 40)
        compare(field.implicitHeight, findChild(field, "labelItem").implicitHeight + 44)
    }

    Component {
        id: sidebarComponent
        Sidebar {
            width: 400
            property alias first: first
            property alias second: second
            property alias spacer: spacer
            property alias loner: loner
            property alias extra: extra
            property int extraCount: 0

            SidebarButton { id: first; text: "\uf001" }
            SidebarButton { id: second; text: "\uf03d" }
            Item { id: spacer; Layout.fillWidth: true }
            SidebarButton { id: loner; objectName: "settingsButton"; text: "\uf013" }
            Repeater {
                id: extra
                model: extraCount
                SidebarButton { text: "\uf0c9" }
            }
        }
    }

    function groupOf(bar) {
        return findChild(bar, "sidebarButtonGroup")
    }

    function test_sidebarExclusive() {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        verify(!bar.first.checked && !bar.second.checked, "nothing is checked at first")
        mouseClick(bar.first)
        verify(bar.first.checked)
        mouseClick(bar.second)
        verify(bar.second.checked)
        verify(!bar.first.checked)
        mouseClick(bar.second)
        verify(bar.second.checked, "clicking the checked button keeps it")

        // A screen's check works the same way.
        bar.first.checked = true
        verify(!bar.second.checked)
    }

    function test_sidebarGroupsOnlyItsButtons() {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        const group = groupOf(bar)
        compare(group.exclusive, true)
        const grouped = []
        for (let i = 0; i < group.buttons.length; ++i)
            grouped.push(group.buttons[i])
        verify(grouped.indexOf(bar.first) >= 0)
        verify(grouped.indexOf(bar.second) >= 0)
        verify(grouped.indexOf(bar.loner) < 0, "a renamed button is not grouped")
        verify(grouped.indexOf(bar.spacer) < 0)
        compare(grouped.length, 2)

        // The renamed button checks on its own.
        mouseClick(bar.first)
        mouseClick(bar.loner)
        verify(bar.loner.checked)
        verify(bar.first.checked)

        // The spacer takes its room in the row.
        verify(bar.spacer.width > 0)
        verify(bar.loner.x > bar.spacer.x)
    }

    function test_sidebarRepeaterButtonsJoin() {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        bar.extraCount = 2
        const added = bar.extra.itemAt(1)
        verify(added)
        verify(waitForItemPolished(findChild(bar, "customContent")))
        mouseClick(bar.first)
        mouseClick(added)
        verify(added.checked)
        verify(!bar.first.checked, "a button added later joined the group")
        mouseClick(bar.extra.itemAt(0))
        verify(!added.checked)
    }

    function test_sidebarLook() {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        compare([bar.leftPadding, bar.rightPadding, bar.topPadding, bar.bottomPadding], [4, 4, 4, 4])
        compareColor(bar.background.color, Theme.colorSurfacePrimary, "bar")
        compare(bar.background.radius, 0)
        const row = findChild(bar, "customContent")
        compare(row.spacing, 8)
        compare(row.width, 392)
        compare(bar.second.x - (bar.first.x + bar.first.width), 8)

        const button = bar.first
        const glyph = button.contentItem
        compare(button.padding, 9)
        compare(glyph.font.family, Theme.fontFamilyIcon)
        compare(glyph.font.pixelSize, 18)
        compare(button.implicitWidth, glyph.implicitWidth + 18)
        compare(button.implicitHeight, glyph.implicitHeight + 18)
        compare(button.background.radius, 5)
        compare(ringOf(button.background).controlRadius, Theme.radiusMd)
        compare(bar.implicitHeight, button.implicitHeight + 8)
    }

    function washOf(button) {
        return findChild(button.background, "fillAnimation")
    }

    // The wash fades out of one button and into the next, each over 80 ms.
    function test_sidebarHoverWash() {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        const firstWash = washOf(bar.first)
        const secondWash = washOf(bar.second)
        compare(firstWash.duration, 80)
        compare(firstWash.easing.type, Easing.Linear)
        compareColor(bar.first.background.color, "transparent", "rest")

        hoverOn(bar.first)
        verify(firstWash.running, "the wash fades in")
        tryVerify(function() { return !firstWash.running })
        compareColor(bar.first.background.color, Theme.colorHoverWash, "hovered")

        hoverOn(bar.second)
        verify(firstWash.running, "the wash fades out of the first")
        verify(secondWash.running, "and into the second")
        tryVerify(function() { return !firstWash.running && !secondWash.running })
        compareColor(bar.first.background.color, "transparent", "left")
        compareColor(bar.second.background.color, Theme.colorHoverWash, "entered")

        mouseClick(bar.second)
        tryVerify(function() { return !secondWash.running })
        compareColor(bar.second.background.color, Theme.colorSurfaceSecondary, "checked, hovered")
        hoverOff()
        tryVerify(function() { return !secondWash.running })
        compareColor(bar.second.background.color, Theme.colorSurfaceSecondary, "checked")
    }

    function test_sidebarButtonStates_data() {
        return [
            { tag: "enabled", enabled: true, glyph: Theme.colorTextPrimary, opacity: 1, cursor: Qt.PointingHandCursor },
            { tag: "disabled", enabled: false, glyph: Theme.colorSurfaceElevated, opacity: 0.5, cursor: Qt.ArrowCursor }
        ]
    }

    function test_sidebarButtonStates(data) {
        const bar = createTemporaryObject(sidebarComponent, testCase)
        const button = bar.first
        button.enabled = data.enabled
        compareColor(button.contentItem.color, data.glyph, "glyph")
        compare(button.opacity, data.opacity)
        compare(findChild(button, "cursorHandler").cursorShape, data.cursor)
        mouseClick(button)
        compare(button.checked, data.enabled)
    }

    function test_sidebarFocusRing() {
        const scene = createTemporaryObject(focusScene, testCase)
        const bar = createTemporaryObject(sidebarComponent, scene.slot)
        const ring = ringOf(bar.first.background)
        scene.field.forceActiveFocus()
        mouseClick(bar.first)
        verify(scene.field.activeFocus, "a click took the field's focus")
        verify(!ring.visible)
        keyClick(Qt.Key_Tab)
        verify(bar.first.activeFocus)
        verify(ring.visible)
    }
}
