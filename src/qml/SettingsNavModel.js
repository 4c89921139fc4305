.pragma library

// The settings navigation's entries. Stateless: every call returns a new
// list. Counts never ride on the entries; they reach the navigation through
// its badges map so the entries are built once.
function optionA() {
    return [
        { heading: true, label: qsTr("Show") },
        { key: "canvases", label: qsTr("Canvases") },
        { key: "buses", label: qsTr("Audio buses") },
        { key: "hotbuttons", label: qsTr("Hot buttons") },
        { heading: true, label: qsTr("Venue") },
        { key: "patch", label: qsTr("Patch") },
        { key: "streams", label: qsTr("Input streams") },
        { key: "control", label: qsTr("External control") },
        { key: "osc", label: qsTr("OSC") },
        { heading: true, label: qsTr("Sponsors") },
        { key: "sponsors", label: qsTr("Sponsors") },
        { key: "pop", label: qsTr("Proof of play") },
        { heading: true, label: qsTr("Application") },
        { key: "general", label: qsTr("General") },
        { key: "logs", label: qsTr("Logs") }
    ]
}
