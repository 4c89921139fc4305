import QtQuick
import QtQuick.Layouts
import App.Theme
import App.Controls
import "SettingsNavModel.js" as SettingsNavModel

// The settings page: the navigation on the left and one pane per entry on the
// right, plus the two sub-pages of the Patch pane. The stack's children keep
// the order of paneIndex and subPages.
Item {
    id: page

    property string currentKey: "canvases"
    property var onAir: null
    // Stays 0 until the patch view model is published.
    property int patchProblemCount: 0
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

    signal pageRequested(int view)
    signal importSvlRequested()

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

            PanePlaceholder { id: canvasesPane; objectName: "pane_canvases"; title: qsTr("Canvases") }
            PanePlaceholder { id: busesPane; objectName: "pane_buses"; title: qsTr("Audio buses") }
            PanePlaceholder { id: hotButtonsPane; objectName: "pane_hotbuttons"; title: qsTr("Hot buttons") }
            PanePlaceholder { id: patchScreen; objectName: "pane_patch"; title: qsTr("Patch") }
            PanePlaceholder { id: streamsPane; objectName: "pane_streams"; title: qsTr("Input streams") }
            PanePlaceholder { objectName: "pane_control"; title: qsTr("External control") }
            PanePlaceholder { id: oscPane; objectName: "pane_osc"; title: qsTr("OSC") }
            PanePlaceholder { id: sponsorsPane; objectName: "pane_sponsors"; title: qsTr("Sponsors") }
            PanePlaceholder {
                id: popPane
                objectName: "pane_pop"
                title: qsTr("Proof of play")
                property string sponsorFilter: ""
                function showSponsor(sponsorId) {
                    sponsorFilter = sponsorId
                }
                function resetFilters() {
                    sponsorFilter = ""
                }
            }
            PanePlaceholder { objectName: "pane_general"; title: qsTr("General") }
            PanePlaceholder { objectName: "pane_logs"; title: qsTr("Logs") }
            PanePlaceholder { objectName: "subpage_venues"; title: qsTr("Venues") }
            Loader {
                id: ledLoader
                objectName: "subpage_led"
                active: page.subPage === "led" && page.ledOutputId !== ""
                sourceComponent: PanePlaceholder {
                    title: qsTr("LED surface")
                }
            }
        }
    }
}
