import QtQuick
import QtQuick.Layouts
import App.Core
import App.Theme
import App.Video
import App.Audio
import App.HotButtons
import App.Outputs
import App.Streams
import App.Control
import App.Perimeter
import App.ProofOfPlay
import App.Ndi
import App.Library
import App.Controls
import "SettingsNavModel.js" as SettingsNavModel

// The settings page: the navigation on the left and one pane per entry on the
// right, plus the two sub-pages of the Patch pane. The stack's children keep
// the order of paneIndex and subPages.
Item {
    id: page

    property string currentKey: "canvases"
    property var onAir: null
    readonly property int patchProblemCount: numberOf(Patch, "problemCount")
    readonly property string venueName: textOf(Patch, "venueName")
    readonly property var paneIndex: ({
        canvases: 0, buses: 1, hotbuttons: 2, patch: 3, streams: 4, control: 5,
        osc: 6, sponsors: 7, pop: 8, general: 9, logs: 10
    })
    property string subPage: ""
    readonly property var subPages: ({
        venues: { pane: "patch", index: 11 },
        led: { pane: "patch", index: 12 }
    })
    property string ledOutputId: ""

    // Only creates NDI senders for the Patch pane.
    NdiOutputViewModel {
        id: ndiSenders
    }

    signal pageRequested(int view)
    signal importSvlRequested()

    // A singleton that is not published reads as empty or zero instead of
    // failing the binding.
    function numberOf(source, name) {
        return source && typeof source[name] === "number" ? source[name] : 0
    }

    function textOf(source, name) {
        return source && typeof source[name] === "string" ? source[name] : ""
    }

    function showPane(key) {
        if (!paneIndex.hasOwnProperty(key))
            return
        // The LED page unloads once the sub-page clears: its typed field
        // commits before anything else changes.
        flushSubPage()
        canvasesPane.flush()
        busesPane.flush()
        hotButtonsPane.flush()
        streamsPane.flush()
        oscPane.flush()
        sponsorsPane.flush()
        subPage = ""
        currentKey = key
    }

    function flushSubPage() {
        if (ledLoader.status === Loader.Ready && ledLoader.item)
            ledLoader.item.flush()
    }

    function showSubPage(name) {
        if (!subPages.hasOwnProperty(name))
            return
        flushSubPage()
        currentKey = subPages[name].pane
        subPage = name
    }

    // The field typed for one surface commits while the page still edits
    // that surface, before the id moves on.
    function showLedSurface(outputId) {
        if (!outputId)
            return
        flushSubPage()
        ledOutputId = outputId
        showSubPage("led")
    }

    function showProofOfPlay(sponsorId) {
        if (sponsorId)
            popPane.showSponsor(sponsorId)
        else
            popPane.resetFilters()
        showPane("pop")
    }

    function showSponsors() {
        showPane("sponsors")
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SettingsNav {
            id: nav
            objectName: "settingsNav"
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            currentKey: page.currentKey
            model: SettingsNavModel.optionA()
            badges: ({ patch: page.patchProblemCount })
            onSelected: key => page.showPane(key)
        }

        StackLayout {
            id: stack
            objectName: "settingsStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: page.subPage !== "" ? page.subPages[page.subPage].index
                                              : page.paneIndex[page.currentKey]

            Canvases {
                id: canvasesPane
                objectName: "pane_canvases"
                venueName: page.venueName
                onPatchRequested: page.showPane("patch")
            }
            Audio {
                id: busesPane
                objectName: "pane_buses"
                venueName: page.venueName
                onPatchRequested: page.showPane("patch")
            }
            ConfigHotButtons {
                id: hotButtonsPane
                objectName: "pane_hotbuttons"
                onOpenHotButtonsRequested: page.pageRequested(0)
                onImportSvlRequested: page.importSvlRequested()
            }
            PatchScreen {
                id: patchScreen
                objectName: "pane_patch"
                patchVm: Patch
                foundVm: FoundHardware
                venueVm: Venues
                onVenuesRequested: page.showSubPage("venues")
                onAddCanvasRequested: page.showPane("canvases")
                onAddBusRequested: page.showPane("buses")
                onLedSurfaceRequested: outputId => page.showLedSurface(outputId)
            }
            InputStreamsScreen {
                id: streamsPane
                objectName: "pane_streams"
            }
            ExternalControl {
                objectName: "pane_control"
                onAir: page.onAir
                onOscPaneRequested: page.showPane("osc")
            }
            OscSettings {
                id: oscPane
                objectName: "pane_osc"
                onAir: page.onAir
                perimeterManager: typeof PerimeterManager !== "undefined" ? PerimeterManager : null
            }
            Sponsors {
                id: sponsorsPane
                objectName: "pane_sponsors"
                vm: SponsorsViewModel {
                    sponsorConfig: SponsorConfig
                    ranges: SponsorRanges
                    playLogger: PlayLogger
                    library: MediaLibraryManager
                    // The library page has no sponsor filter to open on.
                    onLibraryRequested: sponsorId => page.pageRequested(3)
                    onProofOfPlayRequested: sponsorId => page.showProofOfPlay(sponsorId)
                }
            }
            ProofOfPlay {
                id: popPane
                objectName: "pane_pop"
                // One period for both, so the summary and the log always
                // cover the same days.
                range: PopRangeViewModel {
                    id: popRange
                }
                summaryVm: PopSummaryViewModel {
                    range: popRange
                    logger: PlayLogger
                    sponsorConfig: SponsorConfig
                    canvasConfig: CanvasConfig
                }
                logVm: PlayLogViewModel {
                    range: popRange
                    logger: PlayLogger
                    sponsorConfig: SponsorConfig
                    canvasConfig: CanvasConfig
                    library: MediaLibraryManager
                }
            }
            General {
                objectName: "pane_general"
                allowCrashReports: Config.allowCrashReports === 1
                allowHardwareProfile: Config.allowHardwareProfile
                gpuName: page.textOf(GpuHealth, "adapterName")
                onCrashReportsToggled: allowed => Config.setAllowCrashReports(allowed)
                onHardwareProfileToggled: allowed => Config.setAllowHardwareProfile(allowed)
            }
            Logs {
                objectName: "pane_logs"
                entries: LogFilterModel
                filter: LogFilterModel
                logModel: LogModel
            }
            VenuesScreen {
                objectName: "subpage_venues"
                venueVm: Venues
                foundVm: FoundHardware
                onBackRequested: page.showPane("patch")
            }
            Loader {
                id: ledLoader
                objectName: "subpage_led"
                active: page.subPage === "led" && page.ledOutputId !== ""
                sourceComponent: LedSurfacePage {
                    onBackRequested: page.showPane("patch")
                }
            }
        }
    }
}
