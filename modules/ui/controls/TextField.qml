import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The themed single-line text input, and the base of the committing fields.
// Only the look is the kit's; editing, signals and validation are the
// platform field's.
Basic.TextField {
    id: control

    implicitHeight: 32
    font.family: Theme.fontFamilyPrimary
    color: Theme.colorTextPrimary
    placeholderTextColor: Theme.colorTextSecondary

    background: Rectangle {
        color: Theme.colorSurfaceElevated
        radius: 5
        border.width: 1
        border.color: Theme.colorPrimaryBorder

        // Text entry: the ring follows any active focus, a click's included.
        FocusRing {
            shown: control.activeFocus
        }
    }
}
