import QtQuick

// Stands in for the proof-of-play pane until it is built. Its filters are
// those of its view models, so a link that opens the pane already leaves
// them as the pane will.
Item {
    id: pane

    property var range: null
    property var summaryVm: null
    property var logVm: null
    // "summary" or "log".
    property string view: "summary"

    function showSponsor(sponsorId) {
        resetFilters()
        if (range && range.preset !== undefined)
            range.preset = "last30"
        if (summaryVm)
            summaryVm.perDaySponsorId = sponsorId
        if (logVm)
            logVm.sponsorFilter = sponsorId
        view = "log"
    }

    function resetFilters() {
        if (summaryVm)
            summaryVm.perDaySponsorId = ""
        if (logVm) {
            logVm.sponsorFilter = ""
            logVm.canvasFilter = ""
            logVm.resultFilter = "all"
        }
    }
}
