import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// The themed drop-down choice. Only the look is the kit's: model, roles,
// current index, signals, popup handling and keys are the platform's. No
// hover and no disabled look: a disabled box keeps its colours.
Basic.ComboBox {
    id: control

    implicitHeight: 32
    font.family: Theme.fontFamilyPrimary

    // Plain arrays hand a row its element as modelData, role models their
    // roles on model; a falsy element (0, "", false) shows as itself.
    delegate: Basic.ItemDelegate {
        id: row

        readonly property var rowText: {
            const hasModel = typeof model !== "undefined" && model !== null && typeof model === "object"
            const hasData = typeof modelData !== "undefined" && !!modelData
            if (control.textRole !== "") {
                if (hasModel && model[control.textRole] !== undefined)
                    return model[control.textRole]
                if (hasData && modelData[control.textRole] !== undefined)
                    return modelData[control.textRole]
            }
            if (hasData && modelData.name !== undefined)
                return modelData.name
            if (hasModel && model.name !== undefined)
                return model.name
            return typeof modelData !== "undefined" ? modelData : undefined
        }

        // As wide as the box, 2 px wider than the list, which clips it.
        width: control.width
        implicitHeight: 32
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled

        contentItem: Text {
            leftPadding: 12
            text: row.rowText === undefined ? "" : String(row.rowText)
            color: row.highlighted ? Theme.colorTextPrimary : Theme.colorSurfaceLighter
            font: control.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            color: row.highlighted ? Theme.colorPrimary : Theme.colorSurfaceSecondary
            border.width: 1
            border.color: row.highlighted ? Theme.colorPrimaryBorder : "transparent"
        }
    }

    // Flush with the right edge, as tall as the box.
    indicator: ComboBoxIndicator {
        x: control.width - width
        y: control.topPadding + (control.availableHeight - height) / 2
        height: control.height
        pressed: control.pressed
    }

    contentItem: Text {
        leftPadding: 12
        rightPadding: control.indicator.width + control.spacing
        text: control.displayText
        color: Theme.colorTextPrimary
        font: control.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        color: Theme.colorSurfaceElevated
        border.width: 1
        border.color: Theme.colorPrimaryBorder
        radius: 5

        FocusRing {
            shown: control.visualFocus
        }
    }

    // The popup's top edge lies on the box's bottom border line. It is as
    // tall as its rows: the padding is not added, so the list inside is 2 px
    // shorter than its content and scrolls by those 2 px. Rows exist only
    // while it is open, so each opening builds them from the current model.
    popup: Basic.Popup {
        y: control.height - 1
        width: control.width
        implicitHeight: contentItem.implicitHeight
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0

            Basic.ScrollIndicator.vertical: Basic.ScrollIndicator {}
        }

        background: Rectangle {
            color: Theme.colorSurfaceSecondary
            border.width: 1
            border.color: Theme.colorPrimaryBorder
            radius: 5
        }
    }
}
