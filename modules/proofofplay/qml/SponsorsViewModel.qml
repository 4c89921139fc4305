import QtQuick

// Stands in for the sponsors view model until it is built: no sponsor.
QtObject {
    property var sponsorConfig: null
    property var ranges: null
    property var playLogger: null
    property var library: null

    signal libraryRequested(string sponsorId)
    signal proofOfPlayRequested(string sponsorId)
}
