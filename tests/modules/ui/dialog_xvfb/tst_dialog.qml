import QtQuick
import QtQuick.Controls
import QtTest
import App.Theme
import App.Controls
import HvxTest

// The kit's modal dialog: header and footer geometry, the ways it closes,
// and, with OpenGL on a virtual display, the backdrop over the window.
TestCase {
    id: testCase
    name: "ModalDialog"
    width: 800
    height: 600
    when: windowShown
    visible: true

    Rectangle {
        anchors.fill: parent
        color: "#f0f0f0"
    }

    Component {
        id: dialogComponent
        Dialog {
            width: 440
            title: "Replace the media of this hot button"
            standardButtons: Dialog.Ok | Dialog.Cancel
            Text {
                text: "Body"
                padding: 20
            }
        }
    }

    Component {
        id: accessoryComponent
        Rectangle {
            width: 60
            height: 20
        }
    }

    Component {
        id: labelComponent
        Item {
            implicitWidth: 100
            implicitHeight: 14
        }
    }

    SignalSpy {
        id: rejectedSpy
        signalName: "rejected"
    }

    SignalSpy {
        id: closedSpy
        signalName: "closed"
    }

    function init() {
        failOnWarning(/.?/)
        rejectedSpy.clear()
        closedSpy.clear()
    }

    function openDialog(settings) {
        const dialog = createTemporaryObject(dialogComponent, testCase, settings || {})
        verify(dialog)
        rejectedSpy.target = dialog
        closedSpy.target = dialog
        dialog.open()
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function part(dialog, name) {
        return findChild(dialog.header, name)
    }

    function test_header() {
        const dialog = openDialog()
        const title = part(dialog, "dialogTitle")
        compare(title.width, 368)
        verify(!title.truncated)
        dialog.title = "Replace the media of this hot button with the clips chosen in the library"
        verify(title.truncated, "a longer title is elided")

        dialog.headerAccessory = accessoryComponent
        compare(title.width, 296)
        const accessory = part(dialog, "dialogAccessory")
        compare(accessory.x + accessory.width, 440 - 52)

        dialog.showCloseButton = false
        verify(!part(dialog, "dialogCloseButton").visible)
        compare(accessory.x + accessory.width, 440 - 24)
        compare(title.width, 296, "the close button's room stays reserved")

        dialog.headerAccessory = null
        compare(title.width, 368)
    }

    function test_footer() {
        const dialog = openDialog()
        compare(dialog.footer.height, 68)
        const ok = dialog.standardButton(Dialog.Ok)
        compare(ok.implicitWidth, 96, "a narrow label keeps the least width")
        ok.contentItem = labelComponent.createObject(ok)
        compare(ok.implicitWidth, 124)
        compare(ok.height, 32)

        const bare = openDialog({ standardButtons: Dialog.NoButton })
        verify(!bare.footer.visible)
        compare(bare.footer.implicitHeight, 0)
        compare(bare.implicitHeight, 48 + bare.implicitContentHeight)
    }

    function test_padding() {
        const dialog = openDialog({ padding: 16 })
        compare([dialog.leftPadding, dialog.rightPadding, dialog.topPadding, dialog.bottomPadding], [16, 16, 0, 0])
    }

    function test_close_data() {
        return [
            { tag: "close button", how: "button", policy: Popup.CloseOnEscape | Popup.CloseOnPressOutside, closes: true },
            { tag: "escape", how: "escape", policy: Popup.CloseOnEscape | Popup.CloseOnPressOutside, closes: true },
            { tag: "backdrop", how: "backdrop", policy: Popup.CloseOnEscape | Popup.CloseOnPressOutside, closes: true },
            { tag: "close button, no auto close", how: "button", policy: Popup.NoAutoClose, closes: true },
            { tag: "escape, no auto close", how: "escape", policy: Popup.NoAutoClose, closes: false },
            { tag: "backdrop, no auto close", how: "backdrop", policy: Popup.NoAutoClose, closes: false }
        ]
    }

    function test_close(data) {
        const dialog = openDialog({ closePolicy: data.policy })
        if (data.how === "button")
            mouseClick(part(dialog, "dialogCloseButton"))
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(testCase, 10, 10)
        if (data.closes) {
            tryCompare(closedSpy, "count", 1)
            compare(rejectedSpy.count, 1)
        } else {
            wait(50)
            verify(dialog.visible)
            compare(rejectedSpy.count, 0)
        }
    }

    // The fade-in runs on the render thread; the pixel settles once it ends.
    function test_backdrop() {
        waitForRendering(testCase)
        const before = grabImage(testCase).pixel(20, 20)
        const dialog = openDialog()
        const backdrop = findChild(Overlay.overlay, "dialogBackdrop")
        verify(backdrop)
        verify(findChild(backdrop, "dialogBackdropSource").sourceItem !== null)
        let after = before
        tryVerify(() => {
            after = grabImage(testCase).pixel(20, 20)
            return after.r + after.g + after.b < (before.r + before.g + before.b) / 2
        }, 5000, "backdrop darkens the window: " + before + " -> " + after)
        grabImage(testCase).save(Artifacts.screenshotPath("dialog.png"))
    }
}
