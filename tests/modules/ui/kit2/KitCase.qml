import QtQuick
import QtTest

// The base of this folder's suites: any warning fails the test that caused
// it, and colours compare by their channels.
TestCase {
    id: kitCase

    width: 640
    height: 480
    when: windowShown
    visible: true

    function init() {
        failOnWarning(/.?/)
    }

    function compareColor(actual, expected, message) {
        const a = Qt.tint(actual, "transparent")
        const e = Qt.tint(expected, "transparent")
        const channels = ["r", "g", "b", "a"]
        for (let i = 0; i < channels.length; ++i) {
            const c = channels[i]
            verify(Math.abs(a[c] - e[c]) <= 1 / 255 + 1e-6,
                   (message || "") + ": " + actual + ", expected " + expected)
        }
    }

    function ringOf(item) {
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            if (children[i].controlRadius !== undefined)
                return children[i]
        }
        return null
    }

    function hoverOn(item) {
        mouseMove(item, item.width / 2, item.height / 2)
    }

    function hoverOff() {
        mouseMove(kitCase, kitCase.width - 1, kitCase.height - 1)
    }

    // A field holds the focus first: Tab moves it on into the slot's control.
    property Component focusScene: Component {
        Column {
            property alias field: field
            property alias slot: slot
            TextInput {
                id: field
                width: 100
                height: 20
                text: "typed"
                activeFocusOnTab: true
            }
            Item {
                id: slot
                width: 300
                height: 120
            }
        }
    }
}
