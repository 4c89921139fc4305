import QtQuick

// A text entry that writes back only a finished edit: Return or Enter, focus
// loss, or commit() from a screen that flushes before it acts. It shows
// `value` and never writes it; the screen does, from `committed`.
TextField {
    id: control

    property string value: ""
    property bool escapeCancels: false
    property bool allowEmpty: false
    // Set by a cancelling Escape so the focus loss that follows commits
    // nothing; a screen that reopens the field for a rename clears it.
    property bool cancelled: false

    signal committed(string text)
    signal done()

    text: value

    function commit() {
        const trimmed = text.trim()
        if (!cancelled && (trimmed !== "" || allowEmpty) && trimmed !== value)
            committed(trimmed)
        cancelled = false
        text = Qt.binding(() => control.value)
        done()
    }

    onEditingFinished: commit()
    onTextEdited: cancelled = false

    Keys.onEscapePressed: event => {
        if (!escapeCancels) {
            event.accepted = false
            return
        }
        cancelled = true
        text = Qt.binding(() => control.value)
        done()
    }
}
