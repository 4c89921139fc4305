import QtQuick
import QtQuick.Controls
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
