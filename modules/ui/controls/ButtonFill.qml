import QtQuick
import App.Theme

// The background of the kit's push buttons. The owning button computes the
// fill of its state and calls fadeTo on every change: the fill cross-fades,
// except into the pressed look, which shows at once.
Rectangle {
    id: root

    // The fill of the owner's current state.
    property color fill

    function fadeTo(target, instant) {
        fade.stop()
        fade.duration = instant ? 0 : 80
        fade.to = target
        fade.start()
    }

    radius: Theme.radiusMd
    border.width: 1
    border.color: Theme.colorPrimaryBorder

    ColorAnimation {
        id: fade
        objectName: "fillAnimation"
        target: root
        property: "color"
        easing.type: Easing.Linear
    }

    // The first fill shows as it is; only later changes animate.
    Component.onCompleted: {
        fade.stop()
        color = fill
    }
}
