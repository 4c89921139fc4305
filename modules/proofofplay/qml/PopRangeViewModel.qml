import QtQuick

// Stands in for the reporting period shared by the summary and the play log
// until it is built.
QtObject {
}
