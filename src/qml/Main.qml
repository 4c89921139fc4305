import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Qt.labs.settings
import App.Core
import App.Theme
import App.Controls
import App.Shell
import App.Video
import App.Audio
import App.Library
import App.HotButtons
import App.Outputs
import App.Streams
import App.Sequence
import App.Perimeter
import App.Overlay
import App.Control

// The operator's one working window: top bar, the six pages switched by the
// core manager's current view, the outputs strip and the status bar.
ApplicationWindow {
    id: window

    // Set by every quit the program asks for itself, so closing goes ahead
    // without asking the operator.
    property bool quitConfirmed: false
    // View state only: every run starts with the panel closed.
    property bool liveValuesOpen: false
    property bool stripOpen: false
    // While false the window height decides the strip.
    property bool stripChosen: false
    property int canvasShownRevision: 0

    readonly property bool stripHasContent:
        listOf(CanvasConfig, "canvases").length > 0 || listOf(AudioManager, "outputBuses").length > 0
        || numberOf(StreamStrip, "count") > 0

    width: 1024
    height: 768
    visible: true
    visibility: Window.Maximized
    title: Config.dataDirName !== "" ? qsTr("Halvorix — %1").arg(Config.dataDirName) : qsTr("Halvorix")

    // A singleton that is not published (in a test, or before its feature
    // starts) reads as empty or zero instead of failing the binding.
    function listOf(source, name) {
        return source && source[name] ? source[name] : []
    }

    function numberOf(source, name) {
        return source && typeof source[name] === "number" ? source[name] : 0
    }

    // One map of id and name per canvas, in the configuration's order.
    function canvasNames(canvases) {
        const names = []
        for (let i = 0; i < canvases.length; ++i)
            names.push({ canvasId: canvases[i].canvasId, name: canvases[i].name })
        return names
    }

    function requestPage(view) {
        ShellNavigator.goTo(view)
    }

    function setStripOpen(open) {
        shellSettings.setValue("outputsStripOpen", open)
        stripChosen = true
        stripOpen = open
    }

    // The choice is the operator's across data folders: it lives in the
    // per-user settings store, not in the data folder.
    Settings {
        id: shellSettings
        category: "shell"
    }

    onHeightChanged: {
        if (!stripChosen)
            stripOpen = ShellNavigator.stripOpenFor("", height)
    }

    Component.onCompleted: {
        // Keypad key images take the console's font and colours.
        if (ControlRuntime && typeof ControlRuntime.setKeyImageStyle === "function")
            ControlRuntime.setKeyImageStyle(Theme.fontFamilyPrimary, Theme.colorPrimary,
                                            Theme.colorSurfaceSecondary, Theme.paletteBlack)
        const saved = shellSettings.value("outputsStripOpen", "")
        stripChosen = saved !== "" && saved !== undefined && saved !== null
        stripOpen = ShellNavigator.stripOpenFor(saved, height)
    }

    // A restart quits at once, without the quit question; the new console
    // starts once this one has shut down.
    Connections {
        target: CoreManager
        function onRestartRequested() {
            window.quitConfirmed = true
            Qt.quit()
        }
    }

    // The work service is published by the Library step once it exists.
    LibraryWorkViewModel {
        id: libraryWorkVm
        workService: typeof LibraryWorkService !== "undefined" ? LibraryWorkService : null
        mediaLibrary: MediaLibraryManager
    }

    LiveFieldListModel {
        id: overlayFields
        objectName: "overlayFields"
        manager: OverlayManager
        tenthsShown: window.liveValuesOpen
    }

    OverlayListModel {
        id: overlayList
        manager: OverlayManager
        config: OverlayConfig
        canvases: window.canvasNames(window.listOf(CanvasConfig, "canvases"))
    }

    OverlayOperatorViewModel {
        id: overlayOperatorVm
        manager: OverlayManager
        overlays: overlayList
    }

    // ---- Menu bar, help actions, the window's own dialogs, close protocol ----

    // What the menus and dialogs act on; a test hands in stand-ins.
    property var canvasManager: typeof CanvasManager !== "undefined" ? CanvasManager : null
    property var hotButtonManager: HotButtonManager
    property var menuCanvases: listOf(CanvasConfig, "canvases")
    // The web host of the documentation; while empty the help entries that
    // need it are left out.
    property string helpBaseUrl: Config ? Config.helpBaseUrl : ""
    readonly property string buildNumber: "282"

    // Confirms first: quitting closes this window, and an unconfirmed close
    // would turn into the quit question.
    function quitApplication() {
        quitConfirmed = true
        Qt.quit()
    }

    // Reads the revision so that every check mark is asked again on any
    // change of a shown state.
    function canvasShown(canvasId) {
        return canvasShownRevision >= 0 && canvasManager !== null && canvasManager.isCanvasShown(canvasId)
    }

    function runHelpAction(id) {
        if (id === "docs" && helpBaseUrl !== "")
            Qt.openUrlExternally(helpBaseUrl + "/documentation/")
        else if (id === "releaseNotes" && helpBaseUrl !== "")
            Qt.openUrlExternally(helpBaseUrl + "/documentation/reference/release-notes")
        else if (id === "notices")
            noticesDialog.open()
        else if (id === "about")
            aboutDialog.open()
    }

    onClosing: close => {
        if (!quitConfirmed) {
            close.accepted = false
            quitConfirmationDialog.open()
        }
    }

    Connections {
        target: topBar
        function onHelpAction(id) {
            window.runHelpAction(id)
        }
    }

    Binding {
        target: topBar
        property: "onlineHelp"
        value: window.helpBaseUrl !== ""
    }

    Connections {
        target: window.canvasManager
        ignoreUnknownSignals: true
        function onCanvasShownChanged(canvasId, visible) {
            window.canvasShownRevision += 1
        }
        // The manager reports only the first loss of a run; the notice is
        // shown once even if another report follows.
        function onGraphicsDeviceLost(reason) {
            if (deviceLostDialog.announced)
                return
            deviceLostDialog.announced = true
            deviceLostDialog.reason = reason
            deviceLostDialog.open()
        }
    }

    component MenuPanel: Basic.Menu {
        padding: Theme.spacingXs
        background: Rectangle {
            implicitWidth: 240
            color: Theme.colorSurfaceSecondary
            border.width: 1
            border.color: Theme.colorPrimaryBorder
            radius: Theme.radiusMd
        }
    }

    component MenuEntry: Basic.MenuItem {
        id: entry
        implicitHeight: 28
        leftPadding: Theme.spacingSm + 20
        rightPadding: Theme.spacingSm
        hoverEnabled: true
        opacity: enabled ? 1 : Theme.opacityDisabled
        arrow: null
        indicator: Text {
            x: Theme.spacingSm
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.checkable && entry.checked
            text: "\uf00c"
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyIcon
            font.weight: Font.Black
            font.pixelSize: Theme.fontSizeSm
        }
        contentItem: Text {
            text: entry.text
            color: Theme.colorTextPrimary
            font.family: Theme.fontFamilyPrimary
            font.pixelSize: Theme.fontSizeBody
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.colorHoverWash : "transparent"
            radius: Theme.radiusMd
        }
    }

    menuBar: Basic.MenuBar {
        objectName: "menuBar"
        background: Rectangle {
            implicitHeight: 28
            color: Theme.colorSurfaceSecondary
        }
        // The ampersand stays in the title for the mnemonic and is not drawn.
        delegate: Basic.MenuBarItem {
            id: barItem
            implicitHeight: 28
            contentItem: Text {
                text: barItem.text.replace("&", "")
                color: Theme.colorTextPrimary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeBody
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: barItem.highlighted ? Theme.colorHoverWash : "transparent"
            }
        }

        MenuPanel {
            objectName: "pageMenu"
            title: qsTr("&Page")
            MenuEntry {
                text: qsTr("Reset Hot Button Counters")
                onTriggered: resetConfirmationDialog.open()
            }
        }

        MenuPanel {
            id: outputsMenu
            objectName: "outputsMenu"
            title: qsTr("&Outputs")

            // The items are made anew when the canvas list changes, so the
            // menu follows its order, names and enabled flags.
            Instantiator {
                model: window.menuCanvases
                delegate: MenuEntry {
                    required property var modelData
                    text: modelData.name
                    enabled: modelData.enabled
                    checkable: true
                    checked: window.canvasShown(modelData.canvasId)
                    // The item has already flipped its check: the state
                    // chosen is the opposite of what it showed.
                    onTriggered: {
                        if (window.canvasManager)
                            window.canvasManager.setCanvasShown(modelData.canvasId, checked)
                        checked = Qt.binding(() => window.canvasShown(modelData.canvasId))
                    }
                }
                onObjectAdded: (index, object) => outputsMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => outputsMenu.removeItem(object)
            }
        }

        MenuPanel {
            objectName: "helpMenuBarMenu"
            title: qsTr("&Help")
            MenuEntry {
                text: qsTr("About Halvorix")
                onTriggered: aboutDialog.open()
            }
        }
    }

    // Self-sizing: a layout anchored to fill a dialog never settles.
    component DialogText: Text {
        color: Theme.colorTextPrimary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeLg
        wrapMode: Text.WordWrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        bottomPadding: 20
    }

    Dialog {
        id: resetConfirmationDialog
        objectName: "resetConfirmationDialog"
        title: qsTr("Reset Hot Button Counters")
        standardButtons: Dialog.Yes | Dialog.No
        width: 380
        contentItem: DialogText {
            text: qsTr("Are you sure you want to reset all hot button counters?")
        }
        onAccepted: {
            if (window.hotButtonManager)
                window.hotButtonManager.resetAllCounters()
        }
    }

    Dialog {
        id: quitConfirmationDialog
        objectName: "quitConfirmationDialog"
        title: qsTr("Quit Application")
        standardButtons: Dialog.Yes | Dialog.No
        width: 380
        contentItem: DialogText {
            text: qsTr("Are you sure you want to quit the application?")
        }
        onAccepted: window.quitApplication()
    }

    // Must be answered: neither Escape nor a click outside closes it. The
    // header's close button dismisses it, and video stays stopped.
    Dialog {
        id: deviceLostDialog
        objectName: "deviceLostDialog"

        property string reason: ""
        property bool announced: false

        title: qsTr("Graphics Device Lost")
        standardButtons: Dialog.Ok
        width: 420
        closePolicy: Popup.NoAutoClose
        contentItem: DialogText {
            text: qsTr("The graphics device was lost (%1). Video output has stopped. Restart Halvorix to recover.")
                  .arg(deviceLostDialog.reason)
        }
        Component.onCompleted: standardButton(Dialog.Ok).text = qsTr("Restart")
        onAccepted: CoreManager.restart()
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        title: qsTr("About")
        standardButtons: Dialog.NoButton
        width: 460
        contentItem: Column {
            padding: 24
            spacing: Theme.spacingMd

            Column {
                spacing: Theme.spacingXs
                Text {
                    text: qsTr("Version")
                    color: Theme.colorTextSecondary
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: Theme.fontSizeSm
                }
                Text {
                    objectName: "aboutVersion"
                    text: qsTr("%1 (build %2)").arg(Qt.application.version).arg(window.buildNumber)
                    color: Theme.colorTextPrimary
                    font.family: Theme.fontFamilyMono
                    font.pixelSize: Theme.fontSizeBody
                }
            }
            Row {
                spacing: Theme.spacingSm
                Button {
                    text: qsTr("Release notes")
                    visible: window.helpBaseUrl !== ""
                    onClicked: window.runHelpAction("releaseNotes")
                }
                Button {
                    text: qsTr("Open-source notices…")
                    onClicked: window.runHelpAction("notices")
                }
                Button {
                    text: qsTr("Documentation")
                    visible: window.helpBaseUrl !== ""
                    onClicked: window.runHelpAction("docs")
                }
            }
            // Fixed by the kits' licences: not translated.
            Text {
                text: "NDI® is a registered trademark of Vizrt NDI AB"
                color: Theme.colorTextSecondary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeSm
            }
            Text {
                visible: Qt.platform.os === "windows"
                text: "ASIO is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries"
                color: Theme.colorTextSecondary
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: Theme.fontSizeSm
            }
        }
    }

    LicensesDialog {
        id: noticesDialog
        objectName: "noticesDialog"
    }

    ImportSvlDialog {
        id: importSvlDialog
        objectName: "importSvlDialog"
        vm: typeof SvlImport !== "undefined" ? SvlImport : null
    }

    // ---- end of menu bar, help actions, dialogs, close protocol ----

    OnAirViewModel {
        id: onAirVm
        sequences: SequenceManager
        perimeter: PerimeterManager
        hotButtons: HotButtonManager
        overlays: overlayList
    }

    HealthViewModel {
        id: healthVm
        outputs: Outputs
        control: ControlRuntime
        controlConfig: ControlConfig
        streams: StreamStrip
        gpu: GpuHealth
        venueName: CoreManager.activeVenueName
    }

    NoticeViewModel {
        id: noticeVm
        gpu: GpuHealth
    }

    SystemLoad {
        id: systemLoad
    }

    Connections {
        target: MediaLibraryManager
        function onOpenInLibraryRequested(mediaId, tab) {
            CoreManager.currentView = 3
        }
    }

    // A change of ownership is the one time the chips ask again what plays.
    Connections {
        target: SequenceManager
        function onOwnershipChanged() {
            outputChips.revision += 1
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ShellTopBar {
            id: topBar
            objectName: "topBar"
            Layout.fillWidth: true
            currentView: CoreManager.currentView
            onPageRequested: view => window.requestPage(view)

            OnAirButton {
                anchors.verticalCenter: parent.verticalCenter
                vm: onAirVm
                compact: Fold.compact(window.width)
                onGoTo: view => window.requestPage(view)
            }
            VenueHealthButton {
                anchors.verticalCenter: parent.verticalCenter
                vm: healthVm
                compact: Fold.compact(window.width)
            }
            LiveValuesButton {
                objectName: "liveValuesButton"
                anchors.verticalCenter: parent.verticalCenter
                open: window.liveValuesOpen
                onAirCount: overlayOperatorVm.onAirCount
                compact: Fold.compact(window.width)
                onToggled: window.liveValuesOpen = !window.liveValuesOpen
            }
        }

        NoticeRow {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            vm: noticeVm
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The stack's children follow the view numbers, not the tab order.
            StackLayout {
                id: contentLayout
                objectName: "contentLayout"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: CoreManager.currentView

                HotButtons {
                    objectName: "hotButtonsPage"
                    controlRuntime: ControlRuntime
                    onImportSvlRequested: importSvlDialog.openPreview()
                }
                Sequences { objectName: "sequencesPage" }
                Perimeter {
                    objectName: "perimeterPage"
                    onSettingsRequested: paneKey => ShellNavigator.openSettings(paneKey)
                }
                Library {
                    objectName: "libraryPage"
                    onReportRequested: {
                        configurationView.showProofOfPlay()
                        CoreManager.currentView = 4
                    }
                    onSponsorsSettingsRequested: {
                        configurationView.showSponsors()
                        CoreManager.currentView = 4
                    }
                }
                Configuration {
                    id: configurationView
                    objectName: "configurationView"
                    onAir: onAirVm
                    onPageRequested: view => window.requestPage(view)
                    onImportSvlRequested: importSvlDialog.openPreview()
                    Component.onCompleted: ShellNavigator.configuration = configurationView
                }
                Overlays {
                    id: overlaysView
                    objectName: "overlaysView"
                }
            }

            // An open panel shares the row with the page and narrows it.
            Rectangle {
                objectName: "liveValuesGutter"
                visible: window.liveValuesOpen
                Layout.preferredWidth: 452
                Layout.fillHeight: true
                color: Theme.colorSurfacePrimary

                LiveValuesPanel {
                    objectName: "liveValuesPanel"
                    anchors.fill: parent
                    anchors.margins: 16
                    vm: overlayOperatorVm
                    fields: overlayFields
                    overlays: overlayList
                    onCloseRequested: window.liveValuesOpen = false
                    onOpenOverlaysRequested: CoreManager.currentView = 5
                    onOpenTeamsRequested: teamId => {
                        CoreManager.currentView = 5
                        overlaysView.showTeam(teamId)
                    }
                }
            }
        }

        Loader {
            id: outputsStrip
            objectName: "outputsStrip"
            Layout.fillWidth: true
            visible: window.stripOpen
            active: window.stripOpen && window.stripHasContent
            sourceComponent: CanvasesPanel {
                objectName: "canvasesPanel"
            }
        }

        StatusBar {
            objectName: "statusBar"
            Layout.fillWidth: true
            stripOpen: window.stripOpen
            workVm: libraryWorkVm
            gpuBusyPercent: window.numberOf(GpuHealth, "busyPercent")
            gpuLevel: window.numberOf(GpuHealth, "level")
            cpuPercent: systemLoad.cpuPercent
            cpuLevel: systemLoad.cpuLevel
            memoryPercent: systemLoad.memoryPercent
            memoryLevel: systemLoad.memoryLevel
            memoryUsedBytes: systemLoad.memoryUsedBytes
            memoryTotalBytes: systemLoad.memoryTotalBytes
            onToggleStrip: window.setStripOpen(!window.stripOpen)

            // The compact status and the preview strip never show together.
            OutputChips {
                id: outputChips
                objectName: "outputChips"
                anchors.fill: parent
                visible: !window.stripOpen
                canvases: window.listOf(CanvasConfig, "canvases")
                buses: window.listOf(AudioManager, "outputBuses")
                streams: StreamStrip
                canvasPlaying: canvas => !!SequenceManager && typeof SequenceManager.owningSequenceName === "function"
                                         && SequenceManager.owningSequenceName(canvas.canvasId) !== ""
                busPlaying: bus => bus.activeTitles !== undefined && bus.activeTitles.length > 0
            }
        }
    }
}
