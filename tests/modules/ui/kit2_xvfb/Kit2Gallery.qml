import QtQuick
import QtQuick.Layouts
import App.Theme
import App.Controls

// Every control of the second kit part in its states, on the base surface.
// The pixel test samples it and saves it for people to look at.
Rectangle {
    id: gallery

    property alias pill: pill
    property alias equalizer: equalizer
    property alias focusedCheckbox: focusedCheckbox
    property alias hoveredSegment: hoverPill
    property alias openCombo: openCombo

    width: 1180
    height: 860
    color: Theme.colorSurfacePrimary

    component Caption: Text {
        color: Theme.colorTextSecondary
        font.family: Theme.fontFamilyPrimary
        font.pixelSize: Theme.fontSizeSm
        width: 120
        height: 32
        verticalAlignment: Text.AlignVCenter
    }

    Column {
        x: Theme.spacingLg
        y: Theme.spacingLg
        spacing: Theme.spacingLg

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Checkbox" }
            Checkbox { text: "Unchecked" }
            Checkbox { text: "Checked"; checked: true }
            Checkbox { text: "Mixed"; mixed: true }
            Checkbox { text: "Checked, mixed"; checked: true; mixed: true }
            Checkbox { text: "Disabled"; checked: true; enabled: false }
            Checkbox { id: focusedCheckbox; text: "Focused" }
            Checkbox { }
            Checkbox { width: 170; text: "A long label that wraps onto a second line" }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "RadioButton" }
            RadioButton { text: "Left" }
            RadioButton { text: "Right"; checked: true }
            RadioButton { text: "Disabled"; checked: true; enabled: false; autoExclusive: false }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "SegmentedButton" }
            SegmentedButton {
                id: pill
                segmentWidth: 40
                segments: [{ text: "A" }, { text: "B" }, { text: "C" }]
            }
            SegmentedButton {
                checkedIndex: 1
                segmentWidth: 56
                segments: [{ text: "Cut" }, { text: "Fade" }, { text: "Wipe" }]
            }
            SegmentedButton {
                id: hoverPill
                segments: [{ iconCode: "\uf010", tooltip: "Zoom out" }, { text: "100%", width: 56 }, { iconCode: "\uf00e" }]
            }
            SegmentedButton {
                segments: [{ iconCode: "\uf036" }, { iconCode: "\uf036", iconRotation: 90 }, { iconCode: "\uf038", enabled: false }]
            }
            SegmentedButton {
                enabled: false
                checkedIndex: 0
                segmentWidth: 64
                segments: [{ text: "Off" }, { text: "Disabled", enabled: false }]
            }
            SegmentedButton { segments: [{ text: "Single", width: 64 }] }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "ComboBox" }
            ComboBox { model: ["Main house", "Pitch side"] }
            ComboBox { width: 150; model: ["Main house speakers, left and right, and the delay line"] }
            ComboBoxIndicator { height: 24; pressed: true }
            ComboBox {
                id: openCombo
                width: 180
                model: ["Program", "Preview", "Clean feed", "Stadium screen"]
                currentIndex: 2
            }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "VerticalSlider" }
            VerticalSlider { from: -15; to: 15; value: 15 }
            VerticalSlider { from: -15; to: 15; value: 0 }
            VerticalSlider { from: -15; to: 15; value: -15 }
            VerticalSlider { from: -15; to: 15; value: 4; enabled: false }
            Caption { text: "VerticalProgressBar"; width: 140 }
            VerticalProgressBar { width: 12; height: 200; value: 0.6 }
            VerticalProgressBar { width: 12; height: 200; value: 0.25; from: 1; to: 0; progressColor: Theme.colorMeter }
            VerticalProgressBar { width: 12; height: 200; value: 1.4; borderRadius: 4; progressColor: Theme.colorWarning }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Equalizer" }
            Equalizer {
                id: equalizer
                width: 620
                eqConfig: "0,2.5,6,-3,0,-8,15,-15,4,0"
            }
        }

        Row {
            spacing: Theme.spacingMd
            Caption { text: "Sidebar" }
            Sidebar {
                width: 360
                SidebarButton { text: "\uf001"; checked: true }
                SidebarButton { text: "\uf03d" }
                SidebarButton { text: "\uf0c9"; enabled: false }
                Item { Layout.fillWidth: true }
                SidebarButton { text: "\uf013" }
            }
            Caption { text: "FormField"; width: 80 }
            FormField {
                width: 200
                label: "Output"
                ComboBox { width: parent.width; model: ["Stadium screen"] }
            }
            FormField {
                width: 200
                label: "Disabled"
                dimOpacity: Theme.opacityDisabled
                ComboBox { width: parent.width; model: ["Clean feed"]; opacity: Theme.opacityDisabled; enabled: false }
            }
        }
    }
}
