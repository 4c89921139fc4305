import QtQuick

// Stands in for the library page until it is built.
Item {
    // The "Plays in report" link.
    signal reportRequested()
    // The clip editor's link to the sponsors settings.
    signal sponsorsSettingsRequested()
}
