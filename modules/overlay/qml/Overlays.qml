import QtQuick

// Stands in for the overlays page until it is built.
Item {
    function showTeam(teamId) {
    }
}
