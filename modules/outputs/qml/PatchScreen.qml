import QtQuick

// Stands in for the Patch pane until the patch bay is built. Its one
// answer, the removal prompt, already reads as the pane's will.
Item {
    property var patchVm: null
    property var foundVm: null
    property var venueVm: null
    property Component headerExtension: null
    property Component detailExtension: null

    signal ledSurfaceRequested(string outputId)
    signal venuesRequested()
    signal addCanvasRequested()
    signal addBusRequested()
    signal createDisplayRequested()
    signal createSurfaceRequested()
    signal createNdiOutputRequested()
    signal createAudioOutputRequested()

    function selectOutput(outputId) {
    }

    function removeOutputPrompt(outputId, outputName) {
        const venue = patchVm ? patchVm.venueName : ""
        const items = patchVm && typeof patchVm.playsNowhereIfRemoved === "function"
                      ? patchVm.playsNowhereIfRemoved(outputId) : []
        const body = items.length > 0
                     ? qsTr("%1 will be removed from %2. These will play nowhere until you connect them again. This can't be undone.")
                     : qsTr("%1 will be removed from %2. This can't be undone.")
        return {
            title: qsTr("Remove %1?").arg(outputName),
            body: body.arg(outputName).arg(venue),
            items: items,
            confirm: qsTr("Remove")
        }
    }
}
