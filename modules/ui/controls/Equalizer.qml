import QtQuick
import App.Theme

// The graphic-equaliser editor: one vertical slider per band over a fixed dB
// grid. `eqConfig` is its interface both ways: it always holds the band
// values, lowest band first, joined by ","; writing another text moves the
// bands. Every band move re-forms the text at once, so a user that writes
// `eqConfig` hears its own write echoed and ignores what arrives meanwhile.
Rectangle {
    id: root

    property int channelCount: 10
    property real minValue: -15.0
    property real maxValue: 15.0
    property real defaultValue: 0.0
    property string eqConfig: ""
    property color backgroundColor: Theme.colorSurfacePrimary
    property color gridColor: Theme.colorSurfaceSecondary
    property color textColor: Theme.colorTextPrimary

    function sliderAt(index) {
        const band = sliderRepeater.itemAt(index)
        return band ? band.children[0] : null
    }

    function getAllValues() {
        const values = []
        for (let i = 0; i < channelCount; ++i) {
            const slider = sliderAt(i)
            if (slider)
                values.push(slider.value)
        }
        return values
    }

    // The shortest form that reads back as the same number is the one
    // String() gives.
    function formattedValues() {
        return getAllValues().map(v => String(v)).join(",")
    }

    function updateEqConfig() {
        const text = formattedValues()
        if (text !== eqConfig)
            eqConfig = text
    }

    function setAllValues(valueArray) {
        const count = Math.min(valueArray.length, channelCount)
        for (let i = 0; i < count; ++i) {
            const slider = sliderAt(i)
            if (slider)
                slider.value = valueArray[i]
        }
        updateEqConfig()
    }

    function resetToDefault() {
        for (let i = 0; i < channelCount; ++i) {
            const slider = sliderAt(i)
            if (slider)
                slider.value = defaultValue
        }
        updateEqConfig()
    }

    // A field is read by its leading number, so " 3dB" gives 3; a field
    // that does not begin with one leaves its band alone. Extra fields are
    // ignored, missing ones leave their bands.
    function parseEqConfig(configString) {
        if (configString === "") {
            resetToDefault()
            return
        }
        const pieces = configString.split(",")
        const count = Math.min(pieces.length, channelCount)
        for (let i = 0; i < count; ++i) {
            const number = parseFloat(pieces[i].trim())
            const slider = sliderAt(i)
            if (isNaN(number) || !slider)
                continue
            slider.value = Math.max(minValue, Math.min(maxValue, number))
        }
    }

    function getChannelLabel(index) {
        const names = ["31", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"]
        return index < names.length ? names[index] + "Hz" : "Ch" + (index + 1)
    }

    // Halves round away from zero, so -2.5 reads -3 as 2.5 reads +3.
    function valueLabel(value) {
        const whole = Math.sign(value) * Math.round(Math.abs(value))
        return (value > 0 ? "+" : "") + String(whole === 0 ? 0 : whole)
    }

    // Texts the control writes equal the text of its bands and are never
    // applied again, so no loop arises.
    onEqConfigChanged: {
        if (eqConfig !== formattedValues())
            parseEqConfig(eqConfig)
    }

    Component.onCompleted: {
        if (eqConfig !== "")
            parseEqConfig(eqConfig)
    }

    implicitHeight: 300
    color: backgroundColor

    // Fixed lines for +15 to -15 dB in steps of 5, at fixed offsets from the
    // top: at the implicit height they meet the handle centres of those
    // values within a pixel.
    Canvas {
        id: gridCanvas
        objectName: "gridCanvas"
        anchors.fill: parent
        anchors.margins: 10

        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.strokeStyle = root.gridColor
            ctx.lineWidth = 1
            for (let i = 0; i < 7; ++i) {
                const y = 54 + (200 / 7) * i
                ctx.beginPath()
                ctx.moveTo(40, y)
                ctx.lineTo(width, y)
                ctx.stroke()
            }
        }
    }

    Connections {
        target: root
        function onChannelCountChanged() { gridCanvas.requestPaint() }
        function onWidthChanged() { gridCanvas.requestPaint() }
        function onHeightChanged() { gridCanvas.requestPaint() }
    }

    Column {
        id: leftScale
        objectName: "leftScale"
        x: 10
        y: 56
        spacing: 15

        Repeater {
            model: [15, 10, 5, 0, -5, -10, -15]

            Text {
                required property int modelData
                text: (modelData > 0 ? "+" : "") + modelData + " dB"
                color: root.textColor
                font.family: Theme.fontFamilyPrimary
                font.pixelSize: 10
            }
        }
    }

    Item {
        id: slidersContainer
        objectName: "slidersContainer"
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        anchors.leftMargin: 60

        Repeater {
            id: sliderRepeater
            objectName: "sliderRepeater"
            model: root.channelCount

            Item {
                id: band

                required property int index

                objectName: "sliderItem"
                x: index * width
                width: slidersContainer.width / root.channelCount
                height: slidersContainer.height

                // First child: the control's functions reach it there.
                VerticalSlider {
                    id: bandSlider
                    objectName: "bandSlider"
                    anchors.centerIn: parent
                    height: 200
                    from: root.minValue
                    to: root.maxValue
                    onValueChanged: root.updateEqConfig()
                    Component.onCompleted: value = root.defaultValue
                }

                Text {
                    objectName: "channelLabel"
                    anchors.horizontalCenter: bandSlider.horizontalCenter
                    anchors.top: bandSlider.bottom
                    anchors.topMargin: 10
                    text: root.getChannelLabel(band.index)
                    color: root.textColor
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: 12
                }

                Text {
                    objectName: "valueLabel"
                    anchors.horizontalCenter: bandSlider.horizontalCenter
                    anchors.bottom: bandSlider.top
                    anchors.bottomMargin: 5
                    text: root.valueLabel(bandSlider.value)
                    color: root.textColor
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: 10
                }
            }
        }
    }
}
