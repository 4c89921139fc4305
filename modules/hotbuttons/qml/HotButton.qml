import QtQuick
import App.Theme
import App.HotButtons

// One cell of the live grid: binds the cell's face to a tile, turns the
// tile's clicks into presses of the cell's runtime button, takes files
// dropped on an idle button and hosts the button's editor. Everything but
// the theme is injected by the grid.
Item {
    id: slot

    required property var gridViewModel
    property var selectedHotButton: null
    property var face: null
    property bool compact: false
    property bool showEditModal: false
    property var controlRuntime: null
    property var canvasConfig: null
    property var audioConfig: null
    property var selection: null
    property int slotId: 0
    property bool selected: false
    property bool dimmed: false
    property string targetText: ""
    property string previewLabel: ""
    property string replaceText: ""
    property bool showNumber: false

    readonly property bool selecting: !!selection && selection.active === true
    readonly property alias tile: tile
    readonly property bool dropping: dropArea.containsDrag && _dragAccepted && acceptsDrop(true)
    readonly property alias editorViewModel: hotButtonEditorViewModel

    property bool _dragAccepted: false

    function fire(modifiers, repeated) {
        if (selecting) {
            if (repeated)
                return
            if (selection.mode === "select")
                selection.click(slotId, modifiers)
            else
                selection.pasteAnchor = slotId
            return
        }
        const button = selectedHotButton
        const state = face ? face.tileState : "empty"
        if (!button || state === "empty")
            return
        if (modifiers & Qt.ShiftModifier)
            button.triggerPause()
        else
            button.trigger()
    }

    function acceptsDrop(hasUrls) {
        return hasUrls === true && !!selectedHotButton && !selectedHotButton.busy && !selectedHotButton.fading
               && !selecting
    }

    function openEditor(tab) {
        if (!selectedHotButton)
            return
        hotButtonEditorViewModel.hotButton = selectedHotButton
        hotButtonEditorViewModel.beginEdit(selectedHotButton.data, tab)
        showEditModal = true
    }

    HotButtonTile {
        id: tile
        objectName: "hotButtonTile"
        anchors.fill: parent

        readonly property var f: slot.face
        readonly property color faceFill: f && f.fill !== undefined && f.fill.valid ? f.fill : Theme.colorSurfaceSecondary

        compact: slot.compact
        slotId: f ? f.slotId : 0
        label: f ? f.label : ""
        fill: faceFill
        ink: f && f.hasInk ? f.ink : Theme.onColor(faceFill)
        labelPx: f ? f.labelPx : 0
        timeText: f ? f.timeText : ""
        countText: f ? f.countText : ""
        tileState: slot.dropping ? "drop" : f ? f.tileState : "empty"
        progress: f ? f.progress : 0
        progressRate: f ? f.progressRate : 0
        timed: f ? f.timed : true
        paused: f ? f.paused : false
        chipText: slot.dropping ? qsTr("Drop to add") : f ? f.chipText : ""
        chipTone: slot.dropping ? "" : f ? f.chipTone : ""
        video: f ? f.video : false
        hasTriggers: f ? f.hasTriggers : false
        triggersOnly: f ? f.triggersOnly : false
        triggerBadge: f ? f.triggerBadge : ""
        actionText: f ? f.actionText : ""
        triggerRunning: f ? f.triggerRunning : false
        fadeMs: slot.gridViewModel && slot.gridViewModel.config ? slot.gridViewModel.config.fade : 0
        timePx: slot.gridViewModel && slot.gridViewModel.timeSize > 0 ? slot.gridViewModel.timeSize
                                                                     : slot.compact ? 15 : Theme.fontSize2xl
        showPause: !!slot.gridViewModel && slot.gridViewModel.showPauseButton === true && !slot.selecting
        selected: slot.selected
        showNumber: slot.showNumber
        dimmed: slot.dimmed
        targetText: slot.targetText
        previewLabel: slot.previewLabel
        replaceText: slot.replaceText

        onClicked: (modifiers, repeated) => slot.fire(modifiers, repeated)
        onRightClicked: {
            if (!slot.selecting)
                slot.openEditor(0)
        }
        onPauseClicked: {
            if (slot.selectedHotButton)
                slot.selectedHotButton.triggerPause()
        }
    }

    Connections {
        target: slot.face
        ignoreUnknownSignals: true
        function onTriggerFlash() {
            tile.flash()
        }
    }

    DropArea {
        id: dropArea
        objectName: "fileDropArea"
        anchors.fill: parent
        enabled: !slot.selecting
        onEntered: drag => {
            slot._dragAccepted = slot.acceptsDrop(drag.hasUrls)
            drag.accepted = slot._dragAccepted
        }
        onExited: slot._dragAccepted = false
        onDropped: drop => {
            const accepted = slot._dragAccepted
            slot._dragAccepted = false
            if (!accepted || !slot.acceptsDrop(drop.hasUrls))
                return
            drop.accept()
            if (slot.gridViewModel.importDroppedFiles(slot.selectedHotButton, drop.urls))
                slot.openEditor(0)
        }
    }

    Loader {
        id: modalLoader
        objectName: "editModalLoader"
        active: slot.showEditModal && !!slot.selectedHotButton
        sourceComponent: HotButtonEditModal {
            visible: true
            vm: hotButtonEditorViewModel
            controlRuntime: slot.controlRuntime
            face: slot.face
            onAccepted: slot.showEditModal = false
            onRejected: slot.showEditModal = false
            onVisibleChanged: if (!visible) slot.showEditModal = false
        }
    }

    HotButtonEditorViewModel {
        id: hotButtonEditorViewModel
        objectName: "hotButtonEditorViewModel"
        config: slot.gridViewModel && slot.gridViewModel.config ? slot.gridViewModel.config : null
        pageManager: slot.gridViewModel && slot.gridViewModel.pageManager ? slot.gridViewModel.pageManager : null
        canvasConfig: slot.canvasConfig
        audioConfig: slot.audioConfig
        hotButtons: slot.gridViewModel && slot.gridViewModel.hotButtons ? slot.gridViewModel.hotButtons : null
    }
}
