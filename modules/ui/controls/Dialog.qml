import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import App.Theme

// The shell of every modal dialog: a blurred, dimmed snapshot of the window
// under it, a rounded frame with a shadow, a header with the title, an
// optional accessory and a close button, and a footer whose standard buttons
// look like the kit's other buttons. The shell has no padding: hosts inset
// their content themselves and let its implicit size set the dialog's.
Basic.Dialog {
    id: control

    property bool showCloseButton: true
    property Component headerAccessory: null

    anchors.centerIn: T.Overlay.overlay
    modal: true
    padding: 0
    // Set explicitly, so a host's padding reaches only the sides.
    topPadding: 0
    bottomPadding: 0

    T.Overlay.modal: Item {
        id: backdrop
        objectName: "dialogBackdrop"

        // The snapshot is never live: a live source would draw and blur the
        // whole window again on every frame.
        function capture() {
            if (visible && width > 0 && height > 0)
                snapshot.scheduleUpdate()
        }

        Component.onCompleted: capture()
        onVisibleChanged: capture()
        onWidthChanged: capture()
        onHeightChanged: capture()

        ShaderEffectSource {
            id: snapshot
            objectName: "dialogBackdropSource"
            anchors.fill: parent
            // Reached through the overlay item: asking the dialog, which is
            // not an item, for its window warns on every opening.
            sourceItem: T.Overlay.overlay && T.Overlay.overlay.Window.window
                        ? T.Overlay.overlay.Window.window.contentItem : null
            live: false
            // In a plain window the content item holds the overlay layer, and
            // so the backdrop lies inside its own source.
            recursive: true
            hideSource: false
        }

        FastBlur {
            anchors.fill: parent
            source: snapshot
            radius: 48
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.colorBackdrop
        }

        OpacityAnimator on opacity {
            from: 0
            to: 1
            duration: 220
            easing.type: Easing.OutCubic
        }
    }

    background: Rectangle {
        color: Theme.paletteBlue2
        border.width: 1
        border.color: Theme.paletteBlue3
        radius: 12
        layer.enabled: true
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, 0.6)
            horizontalOffset: 0
            verticalOffset: 0
            radius: 16
            samples: 33
            transparentBorder: true
        }
    }

    header: Item {
        id: headerBar
        implicitHeight: 48

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            anchors.topMargin: 1
            color: Theme.paletteBlue2
            radius: 12

            // Only the top corners stay round.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 12
                color: Theme.paletteBlue2
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.colorDividerOnDialog
            }
        }

        Text {
            objectName: "dialogTitle"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            // The close button's room stays reserved when it is hidden.
            width: headerBar.width - 72 - (accessory.item ? accessory.item.width + 12 : 0)
            text: control.title
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
            font.letterSpacing: -0.16
            color: Theme.paletteGray9
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Loader {
            id: accessory
            objectName: "dialogAccessory"
            anchors.right: parent.right
            anchors.rightMargin: control.showCloseButton ? 52 : 24
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: control.headerAccessory
        }

        Rectangle {
            objectName: "dialogCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 6
            visible: control.showCloseButton
            color: closeArea.containsMouse ? Theme.colorHoverWash : "transparent"

            Text {
                anchors.centerIn: parent
                text: "\uf00d"
                font.family: Theme.fontFamilyIcon
                font.pixelSize: 20
                color: closeArea.containsMouse ? Theme.paletteGray9 : Theme.paletteGray5
            }

            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: control.reject()
            }
        }
    }

    footer: Basic.DialogButtonBox {
        id: buttonBox

        visible: count > 0
        // The bar's own height, not paddings plus a button (which would be 72).
        implicitHeight: visible ? 68 : 0
        topPadding: 20
        bottomPadding: 20
        leftPadding: 24
        rightPadding: 24
        spacing: 8
        alignment: Qt.AlignRight
        standardButtons: control.standardButtons

        background: Item {
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 1
                anchors.rightMargin: 1
                anchors.bottomMargin: 1
                color: Theme.paletteBlue2
                radius: 12

                // Only the bottom corners stay round.
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: 12
                    color: Theme.paletteBlue2
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: 1
                    color: Theme.colorDividerOnDialog
                }
            }
        }

        // Explicit widths keep the buttons at their own size, so the right
        // alignment holds instead of the box stretching them.
        delegate: Button {
            implicitWidth: contentItem ? Math.max(96, contentItem.implicitWidth + 24) : 96
            implicitHeight: 32
        }
    }
}
