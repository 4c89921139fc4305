import QtQuick

// Stands in for the sequences page until it is built.
Item {
}
