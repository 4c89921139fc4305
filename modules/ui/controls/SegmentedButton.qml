import QtQuick
import QtQuick.Controls.Basic as Basic
import App.Theme

// A row of buttons fused into one pill: neighbours share a 1 px border and
// only the outer corners are rounded. As an action group every segment is
// its own action and `checkedIndex` stays -1; as a selector the caller binds
// `checkedIndex` to its choice and writes it back on `segmentClicked`. The
// pill never changes `checkedIndex` itself. Pointer only: no focus, no keys.
Row {
    id: row

    // Plain objects, left to right; every key optional: text, iconCode,
    // width, enabled (only the boolean false disables), tooltip, iconRotation.
    property var segments: []
    property int checkedIndex: -1
    property int segmentWidth: 32
    property int segmentHeight: 32
    property int iconSize: 12

    signal segmentClicked(int index)

    // The record the segments draw from: always all six roles, always of
    // the same types, whatever the descriptor holds.
    function normalizedSegment(seg) {
        const s = seg !== null && typeof seg === "object" ? seg : {}
        return {
            segText: s.text === undefined ? "" : String(s.text),
            segIcon: s.iconCode === undefined ? "" : String(s.iconCode),
            segWidth: s.width === undefined ? segmentWidth : Number(s.width),
            segEnabled: s.enabled !== false,
            segTooltip: s.tooltip === undefined ? "" : String(s.tooltip),
            segIconRotation: s.iconRotation === undefined ? 0 : Number(s.iconRotation)
        }
    }

    // Callers rebuild the whole array whenever a label follows live state.
    // While the count stays the same only the changed roles are written, so
    // the segment items stay where they are: new items would start stacked
    // at x = 0, flicker, and catch a click meant for another segment.
    function syncSegments() {
        const list = segments ? segments : []
        if (segmentModel.count !== list.length) {
            segmentModel.clear()
            for (let i = 0; i < list.length; ++i)
                segmentModel.append(normalizedSegment(list[i]))
            return
        }
        for (let i = 0; i < list.length; ++i) {
            const record = normalizedSegment(list[i])
            const stored = segmentModel.get(i)
            for (const role in record) {
                if (stored[role] !== record[role])
                    segmentModel.setProperty(i, role, record[role])
            }
        }
    }

    // Each segment overlaps its left neighbour by exactly one border width,
    // so a divider is one line, not two.
    spacing: -1
    opacity: enabled ? 1 : Theme.opacityDisabled

    onSegmentsChanged: syncSegments()
    onSegmentWidthChanged: syncSegments()
    Component.onCompleted: syncSegments()

    ListModel {
        id: segmentModel
        objectName: "segmentModel"
    }

    Repeater {
        model: segmentModel

        delegate: CornerRectangle {
            id: segment

            required property int index
            required property string segText
            required property string segIcon
            required property real segWidth
            required property bool segEnabled
            required property string segTooltip
            required property real segIconRotation

            readonly property string segmentText: segText
            readonly property string segmentIconCode: segIcon
            readonly property bool isFirst: index === 0
            readonly property bool isLast: index === segmentModel.count - 1
            readonly property bool isChecked: row.checkedIndex === index
            readonly property color fill: pointer.pressed || isChecked ? Theme.colorPrimary
                : pointer.containsMouse ? Theme.colorSurfaceElevatedHover
                : Theme.colorSurfaceElevated

            objectName: "segment" + index
            width: segWidth
            height: row.segmentHeight
            // Raised over its neighbours, so its fill is not clipped by the
            // borders it shares with them.
            z: isChecked || pointer.containsMouse ? 1 : 0
            opacity: segEnabled ? 1 : Theme.opacityDisabled
            topLeftRadius: isFirst ? Theme.radiusMd : 0
            bottomLeftRadius: isFirst ? Theme.radiusMd : 0
            topRightRadius: isLast ? Theme.radiusMd : 0
            bottomRightRadius: isLast ? Theme.radiusMd : 0
            border.width: 1
            border.color: Theme.colorPrimaryBorder

            // A press shows at once; every other change cross-fades.
            onFillChanged: {
                fade.stop()
                fade.duration = pointer.pressed ? 0 : 80
                fade.to = fill
                fade.start()
            }
            Component.onCompleted: color = fill

            ColorAnimation {
                id: fade
                objectName: "fillAnimation"
                target: segment
                property: "color"
                easing.type: Easing.Linear
            }

            // A turned icon keeps its unturned box in the run, so it stays
            // centred in the segment.
            Row {
                anchors.centerIn: parent
                spacing: 6

                Text {
                    objectName: "icon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: segment.segIcon !== ""
                    text: segment.segIcon
                    rotation: segment.segIconRotation
                    color: Theme.colorTextPrimary
                    font.family: Theme.fontFamilyIcon
                    font.pixelSize: row.iconSize
                }

                Text {
                    objectName: "label"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: segment.segText !== ""
                    text: segment.segText
                    color: Theme.colorTextPrimary
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: 12
                }
            }

            MouseArea {
                id: pointer
                objectName: "pointer"
                anchors.fill: parent
                enabled: segment.segEnabled
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                cursorShape: segment.segEnabled && row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: row.segmentClicked(segment.index)

                Basic.ToolTip.visible: segment.segTooltip !== "" && containsMouse
                Basic.ToolTip.text: segment.segTooltip
            }
        }
    }
}
