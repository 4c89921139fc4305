import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Shapes
import App.Theme
import App.Controls
import App.Core
import App.Audio
import App.Video
import App.Library
import App.HotButtons

// The live hot-button page: the page bar (tabs or a page picker, the
// add-page button, what plays, Numbers and the grid size) over the grid of
// the shown page's slots. Everything shown comes from the page's own view
// models, bound to the application's hot-button services.
Basic.Control {
    id: page

    property var controlRuntime: null
    property real windowWidth: Window.window ? Window.window.width : 0
    readonly property bool compact: Fold.compact(windowWidth)
    property var faceList: vm.faces
    property var pageModel: pageList
    property var busList: AudioConfig ? AudioConfig.buses : []
    property var playingSummary: vm

    signal importSvlRequested()

    readonly property int pad: compact ? 8 : 16
    readonly property int gap: compact ? 4 : 6
    readonly property real barPadX: compact ? Theme.spacingMd : Theme.spacingLg
    readonly property real barPadY: compact ? Theme.spacingSm : Theme.spacingMd
    readonly property real barGap: compact ? Theme.spacingSm : Theme.spacingLg

    property bool tabsFolded: false
    readonly property real tabsNeed: {
        let need = addPageButton.side
        for (let i = 0; i < tabRepeater.count; ++i) {
            const tab = tabRepeater.itemAt(i)
            if (tab && tab.shown)
                need += tab.implicitWidth + barGap
        }
        return need
    }
    readonly property real tabsRoom: width - 2 * pad - 2 * barPadX - playingStrip.reservedWidth
                                     - trailingRow.implicitWidth - 2 * barGap
    readonly property string currentPageName: {
        for (let i = 0; i < tabRepeater.count; ++i) {
            const tab = tabRepeater.itemAt(i)
            if (tab && tab.current)
                return tab.name
        }
        return ""
    }
    readonly property bool selecting: selectionVm.active
    readonly property bool panelShown: selecting && selectionVm.selectedCount > 0 && selectionVm.mode === "select"
    readonly property int panelWidth: compact ? 300 : 360
    property int notFitCount: 0
    property real wheelRemainder: 0
    // The operator's "Numbers" choice, kept in the profile settings.
    property bool showNumbers: false

    readonly property alias pageList: pageList
    readonly property alias selectionViewModel: selectionVm
    readonly property alias gridViewModel: vm

    function stepPageByWheel(event) {
        stepByDelta(event.inverted ? -event.angleDelta.y : event.angleDelta.y)
    }

    // One page per notch of 120; partial travel adds up until a reversal.
    function stepByDelta(delta) {
        if (delta === 0)
            return
        if (wheelRemainder !== 0 && Math.sign(delta) !== Math.sign(wheelRemainder))
            wheelRemainder = 0
        wheelRemainder += delta
        while (wheelRemainder <= -120) {
            wheelRemainder += 120
            vm.stepPage(1)
        }
        while (wheelRemainder >= 120) {
            wheelRemainder -= 120
            vm.stepPage(-1)
        }
    }

    // Folds only when the tabs do not fit, and unfolds with 8 px to spare,
    // so the bar does not flicker at the threshold.
    function updateTabsFolded() {
        if (tabsFolded && tabsNeed <= tabsRoom - 8)
            tabsFolded = false
        else if (!tabsFolded && tabsNeed > tabsRoom)
            tabsFolded = true
    }

    function setShowNumbers(shown) {
        showNumbers = shown
        if (Config)
            Config.showNumbers = shown
    }

    onTabsNeedChanged: updateTabsFolded()
    onTabsRoomChanged: updateTabsFolded()
    Component.onCompleted: showNumbers = Config ? Config.showNumbers : false

    padding: 0
    background: Rectangle {
        color: Theme.colorSurfacePrimary
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            id: pageBar
            objectName: "pageBar"
            Layout.fillWidth: true
            Layout.leftMargin: page.pad
            Layout.rightMargin: page.pad
            Layout.topMargin: page.pad
            Layout.preferredHeight: barRow.implicitHeight + 2 * page.barPadY
            color: Theme.colorSurfaceSecondary
            radius: Theme.radiusLg
            clip: true

            WheelHandler {
                objectName: "pageBarWheel"
                target: null
                onWheel: event => page.stepPageByWheel(event)
            }

            RowLayout {
                id: barRow
                anchors.fill: parent
                anchors.leftMargin: page.barPadX
                anchors.rightMargin: page.barPadX
                spacing: page.barGap

                Repeater {
                    id: tabRepeater
                    objectName: "pageTabRepeater"
                    model: page.pageModel

                    delegate: PageTab {
                        pageId: model.pageId
                        name: model.name
                        playingCount: model.playingCount
                        shown: model.pageVisible
                        visible: shown && !page.tabsFolded
                        current: vm.selectedPage === pageId - 1
                        Layout.minimumWidth: implicitWidth
                        onClicked: vm.selectedPage = pageId - 1
                        onWheel: delta => page.stepByDelta(delta)
                    }
                }

                Basic.Button {
                    id: addPageButton
                    objectName: "addPageButton"
                    readonly property int side: 32
                    visible: !page.tabsFolded
                    Layout.preferredWidth: side
                    Layout.preferredHeight: side
                    padding: 0
                    focusPolicy: Qt.TabFocus
                    Accessible.name: qsTr("Add page")

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }

                    contentItem: Text {
                        text: "+"
                        color: Theme.colorBorder
                        font.family: Theme.fontFamilyPrimary
                        font.pixelSize: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Shape {
                        readonly property real s: addPageButton.side

                        ShapePath {
                            strokeColor: Theme.colorBorder
                            strokeWidth: 1
                            strokeStyle: ShapePath.DashLine
                            dashPattern: [3, 3]
                            capStyle: ShapePath.FlatCap
                            fillColor: addPageButton.hovered ? Theme.colorHoverWash : "transparent"
                            startX: 5
                            startY: 0.5
                            PathLine { x: addPageButton.side - 5; y: 0.5 }
                            PathArc { x: addPageButton.side - 0.5; y: 5; radiusX: 4.5; radiusY: 4.5 }
                            PathLine { x: addPageButton.side - 0.5; y: addPageButton.side - 5 }
                            PathArc { x: addPageButton.side - 5; y: addPageButton.side - 0.5; radiusX: 4.5; radiusY: 4.5 }
                            PathLine { x: 5; y: addPageButton.side - 0.5 }
                            PathArc { x: 0.5; y: addPageButton.side - 5; radiusX: 4.5; radiusY: 4.5 }
                            PathLine { x: 0.5; y: 5 }
                            PathArc { x: 5; y: 0.5; radiusX: 4.5; radiusY: 4.5 }
                        }
                    }
                    onClicked: pageList.addPage()
                }

                TitlePicker {
                    id: pagePicker
                    objectName: "pagePicker"
                    visible: page.tabsFolded
                    Layout.maximumWidth: 220
                    title: page.currentPageName
                    selectedId: String(vm.selectedPage + 1)
                    config: EditorListConfig {
                        listTitle: qsTr("Pages")
                        addLabel: qsTr("Add page")
                        idRole: "pageId"
                        titleRole: "name"
                        detailOf: row => row.playingCount > 0 ? qsTr("%1 playing").arg(row.playingCount) : ""
                    }
                    model: VisiblePageFilter {
                        sourceModel: page.pageModel
                    }
                    onItemSelected: id => vm.selectedPage = Number(id) - 1
                    onAddRequested: pageList.addPage()
                }

                PlayingStrip {
                    id: playingStrip
                    objectName: "playingStrip"
                    Layout.fillWidth: true
                    Layout.minimumWidth: reservedWidth
                    Layout.preferredHeight: 32
                    playingCount: page.summaryNumber("playingCount")
                    label: page.summaryText("latestLabel")
                    timeText: page.summaryText("latestRemainingText")
                    progress: page.summaryNumber("latestProgress")
                    progressRate: page.summaryNumber("latestProgressRate")
                }

                RowLayout {
                    id: trailingRow
                    objectName: "trailingRow"
                    spacing: Theme.spacingSm

                    BarButton {
                        objectName: "numbersButton"
                        text: qsTr("Numbers")
                        lit: page.showNumbers
                        checkable: true
                        checked: page.showNumbers
                        onClicked: {
                            page.setShowNumbers(!page.showNumbers)
                            // The button's own toggle replaced the binding.
                            checked = Qt.binding(() => page.showNumbers)
                        }
                    }
                    BarButton {
                        objectName: "selectPageButton"
                        text: qsTr("Select page")
                        visible: page.selecting
                        onClicked: selectionVm.selectPage()
                    }
                    BarButton {
                        objectName: "selectButton"
                        text: qsTr("Select")
                        iconCode: "\uf14a"
                        lit: page.selecting
                        checkable: true
                        checked: page.selecting
                        // Select mode is not offered yet.
                        visible: false
                    }
                    Row {
                        objectName: "notFitLabel"
                        visible: page.notFitCount > 0
                        spacing: 6
                        Layout.alignment: Qt.AlignVCenter

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Theme.iconWarning
                            color: Theme.colorWarning
                            font.family: Theme.fontFamilyIcon
                            font.pixelSize: Theme.fontSizeBody
                        }
                        Text {
                            objectName: "notFitText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("%n didn't fit", "", page.notFitCount)
                            color: Theme.colorWarning
                            font.family: Theme.fontFamilyPrimary
                            font.pixelSize: Theme.fontSizeBody
                        }
                    }
                    Text {
                        objectName: "gridMeta"
                        Layout.alignment: Qt.AlignVCenter
                        text: qsTr("%1 × %2").arg(vm.columnCount).arg(vm.rowCount)
                        color: Theme.colorTextSecondary
                        font.family: Theme.fontFamilyMono
                        font.pixelSize: Theme.fontSizeBody
                    }
                }
            }
        }

        Item {
            id: gridArea
            objectName: "gridArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: grid
                objectName: "hotButtonGrid"
                readonly property real cellW: vm.columnCount > 0 ? (width - (vm.columnCount - 1) * page.gap) / vm.columnCount : 0
                readonly property real cellH: vm.rowCount > 0 ? (height - (vm.rowCount - 1) * page.gap) / vm.rowCount : 0

                anchors.fill: parent
                anchors.leftMargin: page.pad + (page.selecting ? 26 : 0)
                anchors.topMargin: page.pad + (page.selecting ? 26 : 0)
                anchors.rightMargin: page.pad + (page.panelShown ? page.panelWidth + 16 : 0)
                anchors.bottomMargin: page.pad + (page.selecting ? 52 + 6 : 0)

                WheelHandler {
                    objectName: "gridWheel"
                    target: null
                    onWheel: event => page.stepPageByWheel(event)
                }

                Repeater {
                    id: tileRepeater
                    objectName: "tileRepeater"
                    // A count, not the list of buttons: a page switch keeps
                    // every slot and only rebinds it.
                    model: vm.slotCount

                    delegate: HotButton {
                        required property int index
                        readonly property int col: vm.columnCount > 0 ? index % vm.columnCount : 0
                        readonly property int row: vm.columnCount > 0 ? Math.floor(index / vm.columnCount) : 0

                        x: Math.round(col * (grid.cellW + page.gap))
                        y: Math.round(row * (grid.cellH + page.gap))
                        width: Math.round(col * (grid.cellW + page.gap) + grid.cellW) - x
                        height: Math.round(row * (grid.cellH + page.gap) + grid.cellH) - y

                        gridViewModel: vm
                        compact: page.compact
                        selectedHotButton: index < vm.slotButtons.length ? vm.slotButtons[index] : null
                        face: page.faceList && index < page.faceList.length ? page.faceList[index] : null
                        controlRuntime: page.controlRuntime
                        canvasConfig: CanvasConfig
                        audioConfig: AudioConfig
                        selection: selectionVm
                        slotId: vm.selectedPage * vm.slotCount + index + 1
                        showNumber: page.showNumbers
                    }
                }
            }

            Rectangle {
                id: emptyStateCard
                objectName: "emptyStateCard"
                visible: !vm.hasButtons && !page.selecting
                anchors.centerIn: parent
                width: 520
                height: emptyState.column.implicitHeight + 64
                radius: Theme.radiusXl
                color: Theme.colorSurfaceSecondary
                border.width: 1
                border.color: Theme.colorSurfaceElevated

                // Nothing reaches the slots underneath the card.
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    hoverEnabled: true
                    onWheel: wheel => wheel.accepted = true
                }

                EditorEmptyState {
                    id: emptyState
                    objectName: "emptyState"
                    anchors.fill: parent
                    color: "transparent"
                    iconCode: "\uf009"
                    title: qsTr("No hot buttons set up yet")
                    actions: [{ text: qsTr("Add from Library") }, { text: qsTr("Import from Sonarvel…") }]
                    Component.onCompleted: dashedBorder.visible = false
                    onActionTriggered: index => {
                        if (index === 1) {
                            page.importSvlRequested()
                        } else if (index === 0) {
                            page.notFitCount = 0
                            addFromLibraryPicker.open()
                        }
                    }
                }
            }
        }
    }

    function summaryNumber(name) {
        const source = playingSummary
        return source && typeof source[name] === "number" ? source[name] : 0
    }

    function summaryText(name) {
        const source = playingSummary
        return source && typeof source[name] === "string" ? source[name] : ""
    }

    // A button of the page bar: a text and an optional icon, lit while its
    // mode is on.
    component BarButton: Basic.Button {
        id: barButton
        property string iconCode: ""
        property bool lit: false

        implicitHeight: 32
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.TabFocus
        opacity: enabled ? 1 : Theme.opacityDisabled

        HoverHandler {
            cursorShape: barButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        contentItem: Row {
            spacing: 6

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: barButton.iconCode !== ""
                text: barButton.iconCode
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyIcon
                font.pixelSize: 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: barButton.text
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeBody
                font.weight: barButton.lit ? Font.DemiBold : Font.Normal
            }
        }
        background: Rectangle {
            radius: Theme.radiusMd
            border.width: 1
            border.color: Theme.colorBorder
            color: barButton.lit ? (barButton.hovered ? Qt.tint(Theme.colorPrimary, Theme.colorHoverWash) : Theme.colorPrimary)
                                 : (barButton.hovered ? Theme.colorSurfaceElevatedHover : Theme.colorSurfaceElevated)

            FocusRing {
                shown: barButton.visualFocus
            }
        }
    }

    Connections {
        target: vm
        // The leftover count belongs to the page it was imported into.
        function onSelectedPageChanged() {
            page.notFitCount = 0
        }
    }

    PageListModel {
        id: pageList
        pages: PageManager
        config: HotButtonConfig
        hotButtons: HotButtonManager
    }

    SelectionViewModel {
        id: selectionVm
        objectName: "selectionViewModel"
        config: HotButtonConfig
        hotButtons: HotButtonManager
        pages: PageManager
    }

    MediaPicker {
        id: addFromLibraryPicker
        objectName: "addFromLibraryPicker"
        mode: "playable"
        multiSelect: true
        onMediaListSelected: mediaIds => {
            const placed = vm.importMediaIntoEmptySlots(mediaIds)
            page.notFitCount = mediaIds.length - placed
        }
    }

    // Declared last: when its services are bound, everything above already
    // exists and picks up the bound state at once.
    HotButtonGridViewModel {
        id: vm
        objectName: "gridViewModel"
        viewVisible: page.visible
        config: HotButtonConfig
        hotButtons: HotButtonManager
        pageManager: PageManager
        library: MediaLibraryManager
    }
}
