import QtQuick
import App.Theme

// The filled content surface. Children place themselves; the card imposes no
// spacing, title or layout, and has no size until its caller gives one.
Rectangle {
    color: Theme.colorSurfaceSecondary
    radius: Theme.radiusLg
    border.width: 1
    border.color: Theme.colorSurfacePrimary
}
