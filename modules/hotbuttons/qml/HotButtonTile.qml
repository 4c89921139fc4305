import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import App.Theme
import App.Controls
import App.HotButtons

// The face of one hot button, drawn from plain inputs: slot number, label,
// colour, state chip, count, remaining time and the progress dial. No timer
// and no show logic; the dial moves between publications by itself.
Control {
    id: tile

    property int slotId: 0
    property string label: ""
    property color fill: Theme.colorSurfaceSecondary
    property color ink: Theme.colorTextPrimary
    property int labelPx: 0
    property string timeText: ""
    property string countText: ""
    property string tileState: "idle"
    property real progress: 0
    property real progressRate: 0
    property bool timed: true
    property bool paused: false
    property string chipText: ""
    property string chipTone: ""
    property bool video: false
    property bool hasTriggers: false
    property bool triggersOnly: false
    property string triggerBadge: ""
    property string actionText: ""
    property bool triggerRunning: false
    property int fadeMs: 0
    property bool compact: false
    property bool mini: false
    property bool selected: false
    property bool dimmed: false
    property string targetText: ""
    property string replaceText: ""
    property string previewLabel: ""
    property int timePx: 0
    property bool showPause: false
    property bool showNumber: false
    property bool doubleClickEnabled: false

    signal clicked(int modifiers, bool repeated)
    signal rightClicked()
    signal doubleClicked()
    signal pauseClicked()

    readonly property bool isHovered: area.containsMouse
    readonly property bool isEmpty: tileState === "empty"
    readonly property bool isDrop: tileState === "drop"
    readonly property bool isLive: tileState === "live"
    readonly property bool isPaused: tileState === "paused"
    readonly property bool isTarget: isDrop || (isEmpty && (targetText !== "" || previewLabel !== ""))
    readonly property bool isFilled: !isEmpty && !isDrop
    readonly property bool isPlaying: ["playing", "ending", "loop", "live", "gaveup", "fading"].indexOf(tileState) >= 0
    readonly property bool pausedRun: isPaused || paused
    readonly property bool showDial: timed && !triggersOnly && ((isPlaying && !isLive) || isPaused)
    readonly property bool showTime: isFilled && !triggersOnly && timeText !== ""

    readonly property int dialPx: mini ? 12 : compact ? 14 : 18
    readonly property int padLeft: mini ? 8 : compact ? 7 : 10
    readonly property int padTop: mini || compact ? 5 : 8
    readonly property int padBottom: mini ? 7 : compact ? 8 : 12
    readonly property int topRowHeight: mini ? 14 : 18
    readonly property int bottomRowMin: mini ? 16 : 22
    readonly property bool stripShown: showPause && (isPlaying || isPaused) && tileState !== "fading"
    readonly property int padRight: stripShown ? padLeft + 40 : padLeft
    readonly property int bottomRowHeight: Math.max(bottomRowMin, timeBox.height)
    readonly property color textColor: isFilled ? ink
                                                : isDrop ? Theme.colorTextPrimary
                                                         : isTarget ? Theme.colorTextSecondary : Theme.paletteGray4
    readonly property bool darkInk: textColor.hslLightness < 0.5
    readonly property real faceOpacity: dimmed ? 0.4 : tileState === "error" ? 0.6 : 1

    // For the marks and the tests.
    readonly property alias topRow: topRow
    readonly property alias labelItem: labelText
    readonly property alias bottomRow: bottomRow
    readonly property alias timeBoxItem: timeBox
    readonly property alias timeLabelItem: timeLabel
    readonly property alias dialItem: dial
    readonly property alias chipItem: chip
    readonly property alias chipLabelItem: chipLabel
    readonly property alias idTextItem: idText
    readonly property alias faceItem: face
    readonly property alias smoothProgressItem: smoothProgress

    implicitWidth: compact ? 160 : 246
    implicitHeight: compact ? 100 : 140
    focusPolicy: Qt.StrongFocus

    SmoothProgress {
        id: smoothProgress
        objectName: "tileSmoothProgress"
        value: tile.progress
        rate: tile.showDial && !tile.isPaused ? tile.progressRate : 0
        active: tile.visible && tile.Window.window !== null
                && tile.Window.window.visibility !== Window.Hidden
                && tile.Window.window.visibility !== Window.Minimized
    }

    Item {
        id: face
        anchors.fill: parent
        opacity: tile.faceOpacity
        layer.enabled: opacity < 1

        Rectangle {
            id: background
            anchors.fill: parent
            radius: Theme.radiusLg
            color: tile.isFilled ? tile.fill
                                 : tile.isTarget ? Qt.rgba(Theme.colorBorder.r, Theme.colorBorder.g, Theme.colorBorder.b, 0.12)
                                                 : "transparent"

            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusLg
                color: Theme.colorHoverWash
                visible: tile.isHovered && tile.isFilled
            }
        }

        Item {
            id: topRow
            x: tile.padLeft
            y: tile.padTop
            width: face.width - tile.padLeft - tile.padRight
            height: tile.topRowHeight

            Row {
                id: idRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingSm - 2

                Rectangle {
                    objectName: "tileNumber"
                    visible: tile.showNumber && tile.slotId > 0
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colorSurfacePrimary
                    radius: 3
                    width: numberText.implicitWidth + 10
                    height: numberText.implicitHeight + 2

                    Text {
                        id: numberText
                        objectName: "tileNumberText"
                        anchors.centerIn: parent
                        text: tile.slotId
                        color: Theme.colorTextPrimary
                        font.family: Theme.fontFamilyMono
                        font.pixelSize: Theme.fontSizeSm
                        font.weight: Font.Medium
                    }
                }
                Text {
                    id: idText
                    visible: !tile.showNumber
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.slotId
                    color: tile.textColor
                    opacity: 0.8
                    font.family: Theme.fontFamilyMono
                    font.pixelSize: tile.mini ? Theme.fontSizeXs : Theme.fontSizeSm
                }
                Text {
                    visible: tile.video && tile.isFilled
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf390"
                    font.family: Theme.fontFamilyIcon
                    font.pixelSize: 13
                    color: tile.textColor
                    opacity: 0.85
                }
                Text {
                    objectName: "tileTriggerBolt"
                    visible: tile.triggersOnly && tile.isFilled
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uf0e7"
                    font.family: Theme.fontFamilyIcon
                    font.pixelSize: 12
                    color: tile.textColor
                }
                Rectangle {
                    id: badge
                    objectName: "tileTriggerBadge"
                    visible: tile.hasTriggers && !tile.triggersOnly && tile.isFilled
                    anchors.verticalCenter: parent.verticalCenter
                    height: 16
                    radius: 8
                    color: Qt.rgba(Theme.paletteBlack.r, Theme.paletteBlack.g, Theme.paletteBlack.b, 0.35)
                    width: badgeRow.implicitWidth + 10

                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\uf0e7"
                            color: Theme.paletteWhite
                            font.family: Theme.fontFamilyIcon
                            font.pixelSize: 9
                        }
                        Text {
                            objectName: "tileTriggerBadgeText"
                            visible: !tile.compact && tile.triggerBadge !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.triggerBadge
                            color: Theme.paletteWhite
                            font.family: Theme.fontFamilyPrimary
                            font.pixelSize: Theme.fontSizeXs
                            font.weight: Font.DemiBold
                            width: Math.max(0, Math.min(implicitWidth, topRow.width / 2))
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Rectangle {
                id: chip
                objectName: "tileChip"
                readonly property bool danger: tile.tileState === "error" || tile.chipTone === "danger"
                readonly property bool warning: tile.chipTone === "warning"
                visible: tile.chipText !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 16
                radius: 8
                width: chipLabel.implicitWidth + 12 + 2 * border.width
                border.width: danger && !tile.isDrop ? 1 : 0
                border.color: Theme.paletteRed5
                color: tile.isDrop ? Theme.colorBorder
                                   : warning ? Theme.colorWarning
                                             : danger ? Theme.paletteRed3
                                                      : tile.isLive ? Theme.paletteRed3
                                                                    : tile.isPaused ? Theme.paletteWhite
                                                                                    : tile.tileState === "gaveup" ? Theme.colorWarning
                                                                                                                  : Theme.colorSurfacePrimary

                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: tile.chipText
                    color: tile.isDrop ? Theme.colorTextInverse
                                       : chip.warning ? Theme.onColor(Theme.colorWarning)
                                                      : tile.isPaused || tile.tileState === "gaveup" ? Theme.colorTextInverse
                                                                                                     : Theme.colorTextPrimary
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: Theme.fontSizeXs
                    font.weight: Font.DemiBold
                }
            }
        }

        Text {
            id: labelText
            objectName: "tileLabel"
            readonly property int maxPx: tile.labelPx > 0 ? tile.labelPx : tile.compact ? 13 : Theme.fontSizeXl
            x: tile.padLeft
            y: tile.padTop + tile.topRowHeight
            width: face.width - tile.padLeft - tile.padRight
            height: face.height - y - tile.padBottom - tile.bottomRowHeight
            clip: true
            text: tile.isEmpty ? tile.previewLabel : tile.isDrop ? "" : tile.label
            color: tile.isEmpty ? Theme.colorTextPrimary : tile.textColor
            opacity: tile.isEmpty ? 0.8 : 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.2
            font.family: Theme.fontFamilyPrimary
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontSizeXl

            function refit() {
                let px = maxPx
                font.pixelSize = px
                while (tile.labelPx === 0 && px > 10 && contentHeight > height) {
                    px -= 1
                    font.pixelSize = px
                }
            }

            onMaxPxChanged: refit()
            onTextChanged: refit()
            onWidthChanged: refit()
            onHeightChanged: refit()
            Component.onCompleted: refit()
        }

        Item {
            id: bottomRow
            x: tile.padLeft
            y: face.height - tile.padBottom - tile.bottomRowHeight
            width: face.width - tile.padLeft - tile.padRight
            height: tile.bottomRowHeight

            Text {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                visible: tile.isFilled && !tile.triggersOnly
                text: tile.countText
                color: tile.textColor
                opacity: 0.8
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeSm
            }
            Text {
                objectName: "tileActionText"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: parent.width
                visible: tile.isFilled && tile.triggersOnly
                text: tile.actionText
                color: tile.textColor
                opacity: 0.8
                font.family: Theme.fontFamilyMono
                font.pixelSize: Theme.fontSizeSm
                elide: Text.ElideRight
            }
            ProgressDial {
                id: dial
                objectName: "progressDial"
                visible: tile.showDial && tile.showTime
                width: tile.dialPx
                height: tile.dialPx
                x: timeBox.x - (tile.mini ? 4 : 6) - width
                // On the digits' ink, which sits below the middle of the box.
                y: timeBox.y + timeLabel.y + timeLabel.baselineOffset + timeInk.tightBoundingRect.y
                   + timeInk.tightBoundingRect.height / 2 - tile.dialPx / 2
                color: tile.textColor
                fraction: smoothProgress.displayed
            }
            Rectangle {
                id: timeBox
                objectName: "tileTime"
                readonly property bool pill: tile.tileState === "ending"
                readonly property bool strong: tile.isPlaying || tile.isPaused
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: tile.showTime
                width: timeLabel.implicitWidth + (pill ? 12 : 0)
                height: tile.showTime ? timeLabel.height + (pill ? 4 : 0) : 0
                radius: 5
                color: pill ? Theme.paletteOrange6 : "transparent"
                opacity: strong ? 1 : 0.75

                Text {
                    id: timeLabel
                    objectName: "tileTimeLabel"
                    anchors.centerIn: parent
                    text: tile.timeText
                    color: timeBox.pill ? Theme.onColor(Theme.paletteOrange6) : tile.textColor
                    font.family: Theme.fontFamilyMono
                    font.weight: timeBox.strong ? Font.Bold : Font.Medium
                    font.pixelSize: tile.timePx > 0 ? tile.timePx : tile.compact ? 15 : Theme.fontSize2xl
                    height: font.pixelSize
                    verticalAlignment: Text.AlignVCenter
                }
                TextMetrics {
                    id: timeInk
                    font: timeLabel.font
                    text: timeLabel.text
                }
            }
        }

        // The marks over the face, which dim with it.
        CornerRectangle {
            id: pauseStrip
            objectName: "tilePauseStrip"
            readonly property color ink: tile.pausedRun || tile.darkInk ? Theme.paletteBlack : Theme.paletteWhite
            visible: tile.stripShown
            x: face.width - 40
            width: 40
            height: face.height
            topLeftRadius: 0
            bottomLeftRadius: 0
            topRightRadius: Theme.radiusLg
            bottomRightRadius: Theme.radiusLg
            color: tile.pausedRun ? Theme.paletteWhite
                                  : Qt.rgba(0, 0, 0, tile.darkInk ? (stripArea.containsMouse ? 0.30 : 0.16)
                                                                  : (stripArea.containsMouse ? 0.42 : 0.26))

            Column {
                anchors.centerIn: parent
                spacing: 6

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 14
                    height: 14

                    Shape {
                        width: 24
                        height: 24
                        scale: 14 / 24
                        transformOrigin: Item.TopLeft

                        ShapePath {
                            objectName: "tilePauseGlyph"
                            strokeWidth: -1
                            strokeColor: "transparent"
                            fillColor: tile.pausedRun ? "transparent" : pauseStrip.ink
                            startX: 6; startY: 4
                            PathLine { x: 9; y: 4 }
                            PathArc { x: 10; y: 5; radiusX: 1; radiusY: 1 }
                            PathLine { x: 10; y: 19 }
                            PathArc { x: 9; y: 20; radiusX: 1; radiusY: 1 }
                            PathLine { x: 6; y: 20 }
                            PathArc { x: 5; y: 19; radiusX: 1; radiusY: 1 }
                            PathLine { x: 5; y: 5 }
                            PathArc { x: 6; y: 4; radiusX: 1; radiusY: 1 }
                            PathMove { x: 15; y: 4 }
                            PathLine { x: 18; y: 4 }
                            PathArc { x: 19; y: 5; radiusX: 1; radiusY: 1 }
                            PathLine { x: 19; y: 19 }
                            PathArc { x: 18; y: 20; radiusX: 1; radiusY: 1 }
                            PathLine { x: 15; y: 20 }
                            PathArc { x: 14; y: 19; radiusX: 1; radiusY: 1 }
                            PathLine { x: 14; y: 5 }
                            PathArc { x: 15; y: 4; radiusX: 1; radiusY: 1 }
                        }
                        ShapePath {
                            objectName: "tilePlayGlyph"
                            strokeWidth: -1
                            strokeColor: "transparent"
                            fillColor: tile.pausedRun ? pauseStrip.ink : "transparent"
                            startX: 7; startY: 4
                            PathLine { x: 20; y: 12 }
                            PathLine { x: 7; y: 20 }
                            PathLine { x: 7; y: 4 }
                        }
                    }
                }
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: pauseLabel.implicitHeight
                    height: pauseLabel.implicitWidth

                    Text {
                        id: pauseLabel
                        objectName: "tilePauseLabel"
                        anchors.centerIn: parent
                        rotation: -90
                        text: tile.pausedRun ? qsTr("Resume") : qsTr("Pause")
                        color: pauseStrip.ink
                        font.family: Theme.fontFamilyPrimary
                        font.pixelSize: Theme.fontSizeXs
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        CornerRectangle {
            id: triggerBar
            objectName: "tileTriggerBar"
            property real fill: 0
            visible: tile.triggerRunning
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            height: 5
            width: face.width * fill
            color: Theme.colorTextPrimary
            topLeftRadius: 0
            topRightRadius: 0
            bottomLeftRadius: Theme.radiusLg
            bottomRightRadius: fill >= 1 ? Theme.radiusLg : 0
        }

        Rectangle {
            objectName: "tilePlayingRing"
            anchors.fill: parent
            visible: tile.isPlaying || tile.triggerRunning
            color: "transparent"
            radius: Theme.radiusLg
            border.width: 3
            border.color: Theme.colorTextPrimary
        }

        Rectangle {
            id: flashMark
            objectName: "tileFlash"
            property real hold: 0
            anchors.fill: parent
            color: Theme.paletteWhite
            radius: Theme.radiusLg
            opacity: 0
        }

        DashedRect {
            objectName: "tilePausedOutline"
            anchors.fill: parent
            visible: tile.isPaused
            strokeW: 3
        }
        DashedRect {
            objectName: "tileTargetOutline"
            anchors.fill: parent
            visible: tile.isTarget
            color: Theme.colorBorder
            strokeW: 2
        }
        DashedRect {
            objectName: "tileEmptyOutline"
            anchors.fill: parent
            visible: tile.isEmpty && !tile.isTarget
            color: Theme.colorSurfaceElevated
            strokeW: 1
            dashOn: 4
            dashOff: 3
        }

        Rectangle {
            objectName: "tileTargetPill"
            anchors.centerIn: parent
            visible: tile.isEmpty && tile.targetText !== ""
            height: 20
            width: targetLabel.implicitWidth + 16
            radius: 10
            color: Theme.colorBorder

            Text {
                id: targetLabel
                anchors.centerIn: parent
                text: tile.targetText
                color: Theme.colorTextInverse
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeSm
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            objectName: "tileReplacePill"
            anchors.centerIn: parent
            visible: tile.replaceText !== ""
            height: 20
            width: replaceLabel.implicitWidth + 16
            radius: 10
            color: Theme.colorWarning

            Text {
                id: replaceLabel
                anchors.centerIn: parent
                text: tile.replaceText
                color: Theme.colorTextInverse
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeSm
                font.weight: Font.DemiBold
            }
        }
    }

    // The rings around the face take its opacity but not its layer.
    Rectangle {
        objectName: "selectionRing"
        x: -4
        y: -4
        width: tile.width + 8
        height: tile.height + 8
        visible: tile.selected
        opacity: tile.faceOpacity
        color: "transparent"
        radius: 12
        border.width: 3
        border.color: Theme.colorBorder
    }
    DashedRect {
        objectName: "tileReplaceRing"
        x: -4
        y: -4
        width: tile.width + 8
        height: tile.height + 8
        visible: tile.replaceText !== ""
        opacity: tile.faceOpacity
        color: Theme.colorWarning
        strokeW: 3
        radius: 12
    }
    Rectangle {
        objectName: "tileFocusRing"
        x: -6
        y: -6
        width: tile.width + 12
        height: tile.height + 12
        visible: tile.visualFocus
        opacity: tile.faceOpacity
        color: "transparent"
        radius: 12
        border.width: 2
        border.color: Theme.colorTextPrimary
    }

    MouseArea {
        id: area
        objectName: "tileMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                tile.rightClicked()
            else
                tile.clicked(mouse.modifiers, false)
        }
        // Handling double-clicks keeps the second press from arriving as a
        // plain click, so it is decided here.
        onDoubleClicked: mouse => {
            if (tile.doubleClickEnabled) {
                if (mouse.button === Qt.LeftButton && tile.isFilled)
                    tile.doubleClicked()
            } else if (mouse.button === Qt.RightButton) {
                tile.rightClicked()
            } else {
                tile.clicked(mouse.modifiers, true)
            }
        }
    }

    MouseArea {
        id: stripArea
        objectName: "tileStripArea"
        visible: tile.stripShown
        x: tile.width - 40
        width: 40
        height: tile.height
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.pauseClicked()

        Accessible.role: Accessible.Button
        Accessible.name: tile.pausedRun ? qsTr("Resume") : qsTr("Pause")
        Accessible.onPressAction: tile.pauseClicked()
    }

    // One press is one click: a held key's auto-repeats would start and stop
    // the button at the keyboard's repeat rate.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            tile.clicked(0, false)
    }

    function flash() {
        flashAnim.restart()
    }

    // The hold runs as a number animation rather than a pause, so it keeps
    // the animation clock's time like the trigger bar does.
    SequentialAnimation {
        id: flashAnim
        PropertyAction { target: flashMark; property: "opacity"; value: 0.45 }
        NumberAnimation { target: flashMark; property: "hold"; from: 0; to: 1; duration: 150 }
        PropertyAction { target: flashMark; property: "opacity"; value: 0 }
    }

    NumberAnimation {
        id: barAnim
        target: triggerBar
        property: "fill"
        from: 0
        to: 1
        duration: Math.max(1, tile.fadeMs)
    }

    onTriggerRunningChanged: {
        if (triggerRunning) {
            barAnim.restart()
        } else {
            barAnim.stop()
            triggerBar.fill = 0
        }
    }
    Component.onCompleted: if (triggerRunning) barAnim.restart()

    // A dashed rounded outline whose stroke lies inside its bounds.
    component DashedRect: Shape {
        id: dashed
        property color color: Theme.colorTextPrimary
        property real strokeW: 1
        property real radius: 8
        property real dashOn: 6
        property real dashOff: 6
        readonly property real o: strokeW / 2
        readonly property real r: Math.max(0, radius - o)

        ShapePath {
            strokeColor: dashed.color
            strokeWidth: dashed.strokeW
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [dashed.dashOn / dashed.strokeW, dashed.dashOff / dashed.strokeW]
            capStyle: ShapePath.FlatCap
            startX: dashed.o + dashed.r
            startY: dashed.o
            PathLine { x: dashed.width - dashed.o - dashed.r; y: dashed.o }
            PathArc { x: dashed.width - dashed.o; y: dashed.o + dashed.r; radiusX: dashed.r; radiusY: dashed.r }
            PathLine { x: dashed.width - dashed.o; y: dashed.height - dashed.o - dashed.r }
            PathArc { x: dashed.width - dashed.o - dashed.r; y: dashed.height - dashed.o; radiusX: dashed.r; radiusY: dashed.r }
            PathLine { x: dashed.o + dashed.r; y: dashed.height - dashed.o }
            PathArc { x: dashed.o; y: dashed.height - dashed.o - dashed.r; radiusX: dashed.r; radiusY: dashed.r }
            PathLine { x: dashed.o; y: dashed.o + dashed.r }
            PathArc { x: dashed.o + dashed.r; y: dashed.o; radiusX: dashed.r; radiusY: dashed.r }
        }
    }

    // For the tests.
    readonly property alias triggerBarItem: triggerBar
    readonly property alias flashItem: flashMark
    readonly property alias pauseStripItem: pauseStrip
    readonly property alias pauseLabelItem: pauseLabel
}
