import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import App.Theme
import App.Controls
import "SplashCurves.js" as Curves

// The start-up window: four floodlight banks that strike in turn, their
// reflection on a lit floor, the product name with its glow, a progress
// track and one row that says what start-up does, that a step is slow, or
// that start-up failed. Start-up work blocks the GUI thread while the intro
// plays, so every moving layer is one render-thread animator whose whole
// timeline is one easing curve; the end of the splash is an ordinary
// animation, because it must finish even when the window does not render.
Window {
    id: root

    required property var progress
    property bool coreReady: false
    property bool finished: false
    // Wall-clock milliseconds since the epoch at which the intro started.
    property double introStartedAt: 0

    readonly property int phaseLoading: 0
    readonly property int phaseSlow: 1
    readonly property int phaseError: 2
    readonly property int phaseReady: 3
    readonly property int phase: progress ? progress.phase : phaseLoading
    readonly property bool reducedMotion: progress ? progress.reducedMotion : false

    readonly property real glowLevel: phase === phaseLoading ? 0.75
                                    : phase === phaseSlow ? 0.25
                                    : phase === phaseError ? 0 : 1
    readonly property real poolLevel: phase === phaseLoading ? 0.32
                                    : phase === phaseSlow ? 0.12
                                    : phase === phaseError ? 0 : 0.5
    readonly property real nameGlowLevel: phase === phaseLoading ? 0.53
                                        : phase === phaseSlow ? 0.27
                                        : phase === phaseError ? 0 : 1
    readonly property var bankColors: [
        [Theme.paletteBlue3, Theme.paletteBlue4, Theme.paletteBlue6],
        [Theme.paletteGreen3, Theme.paletteGreen5, Theme.paletteGreen7],
        [Theme.paletteRed3, Theme.paletteRed5, Theme.paletteRed6],
        [Theme.paletteOrange4, Theme.paletteOrange5, Theme.paletteOrange6]
    ]

    readonly property alias banks: bankRepeater
    readonly property alias reflectedBanks: reflectedRepeater
    readonly property alias poolAnim: poolAnimator
    readonly property alias nameGlowAnim: nameGlowAnimator
    readonly property alias fillAnim: fillAnimator
    readonly property alias readySequence: readyAnimation

    // The target of the fill animation last started; NaN before the first.
    property real fillTarget: NaN

    // Stopping an animator writes the value it reached back to its layer, so
    // the layer's opacity read after stop() is where the layer is now.
    function play(animator, curve, duration, from) {
        animator.stop()
        if (from !== undefined)
            animator.from = from
        animator.duration = duration
        animator.easing.bezierCurve = curve
        animator.easing.type = Easing.BezierSpline
        animator.start()
    }

    function startIntro() {
        introStartedAt = Date.now()
        const scene = Curves.sceneCurves(reducedMotion)
        play(poolAnimator, scene.pool, scene.duration, 0)
        play(nameGlowAnimator, scene.nameGlow, scene.duration, 0)
        for (let i = 0; i < 4; ++i) {
            const c = Curves.bankCurves(i, reducedMotion)
            bankRepeater.itemAt(i).play(c)
            reflectedRepeater.itemAt(i).play(c)
        }
    }

    // Ends the intro early: lit layers ease from where they are to full,
    // unlit banks strike one after another; all is full 320 ms later.
    function catchUp() {
        const elapsed = Date.now() - introStartedAt
        let k = 0
        for (let i = 0; i < 4; ++i) {
            if (reducedMotion || Curves.struck(i, elapsed)) {
                bankRepeater.itemAt(i).finish()
                reflectedRepeater.itemAt(i).finish()
            } else {
                const c = Curves.catchUpCurves(k)
                k += 1
                bankRepeater.itemAt(i).finish(c)
                reflectedRepeater.itemAt(i).finish(c)
            }
        }
        poolAnimator.stop()
        play(poolAnimator, Curves.catchUpRamp(), Curves.CATCH_UP_MS, pool.opacity)
        nameGlowAnimator.stop()
        play(nameGlowAnimator, Curves.catchUpRamp(), Curves.CATCH_UP_MS, nameGlow.opacity)
    }

    // The progress object re-emits changed() every second with the same
    // fraction; restarting the slide each time would make the fill jerk.
    function followFraction() {
        const target = -track.width * (1 - (progress ? progress.fraction : 0))
        if (target === fillTarget)
            return
        fillTarget = target
        fillAnimator.stop()
        fillAnimator.from = fill.x
        fillAnimator.to = target
        fillAnimator.start()
    }

    function bound(name) {
        return progress ? progress[name] : ""
    }

    width: 800
    height: 450
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: screen ? Math.floor(screen.virtualX + (screen.width - width) / 2) : 0
    y: screen ? Math.floor(screen.virtualY + (screen.height - height) / 2) : 0
    title: "Halvorix"
    color: "transparent"
    flags: Qt.SplashScreen | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    visible: progress !== null && progress !== undefined && !finished

    Component.onCompleted: startIntro()

    onPhaseChanged: {
        if (phase === phaseReady)
            readyAnimation.start()
    }

    Connections {
        target: root.progress
        ignoreUnknownSignals: true
        function onChanged() {
            root.followFraction()
        }
    }

    SequentialAnimation {
        id: readyAnimation
        ScriptAction {
            script: root.catchUp()
        }
        PauseAnimation {
            duration: Curves.CATCH_UP_MS + 200
        }
        NumberAnimation {
            target: stage
            property: "opacity"
            from: 1
            to: 0
            duration: 150
        }
        ScriptAction {
            script: {
                root.finished = true
                if (root.progress)
                    root.progress.readyFinished()
            }
        }
    }

    component Lamps: Row {
        property var colors: []
        spacing: 8
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: 64
                height: 46
                radius: Theme.radiusMd
                color: parent.colors[index] || "transparent"
            }
        }
    }

    component Bank: Item {
        id: bank

        required property int index
        readonly property var colors: root.bankColors[index]
        readonly property alias colorAnim: colorAnimator
        readonly property alias glowAnim: glowAnimator
        readonly property alias colorLayer: colorRow
        readonly property alias glowLayer: glow

        function play(c) {
            root.play(colorAnimator, c.color, c.duration, 0)
            root.play(glowAnimator, c.glow, c.duration, 0)
        }

        // Without a curve set the bank is lit: each layer eases to full from
        // where it is.
        function finish(c) {
            if (c) {
                play(c)
                return
            }
            colorAnimator.stop()
            root.play(colorAnimator, Curves.catchUpRamp(), Curves.CATCH_UP_MS, colorRow.opacity)
            glowAnimator.stop()
            root.play(glowAnimator, Curves.catchUpRamp(), Curves.CATCH_UP_MS, glow.opacity)
        }

        width: 208
        height: 46

        Row {
            spacing: 8
            Repeater {
                model: 3
                Rectangle {
                    width: 64
                    height: 46
                    radius: Theme.radiusMd
                    color: Theme.colorSurfacePrimary
                    border.width: 1
                    border.color: Theme.colorSurfaceSecondary
                }
            }
        }

        Item {
            anchors.fill: parent
            opacity: root.glowLevel
            Behavior on opacity {
                NumberAnimation { duration: 120 }
            }

            Item {
                id: glow
                anchors.fill: parent
                opacity: 0

                Lamps {
                    id: glowSource
                    colors: bank.colors
                    visible: false
                }
                // The lamps never change, so the blur is drawn once.
                Effects.FastBlur {
                    anchors.fill: glowSource
                    source: glowSource
                    radius: 32
                    cached: true
                    transparentBorder: true
                }
            }
        }

        Lamps {
            id: colorRow
            colors: bank.colors
            opacity: 0
        }

        OpacityAnimator {
            id: colorAnimator
            target: colorRow
            from: 0
            to: 1
        }
        OpacityAnimator {
            id: glowAnimator
            target: glow
            from: 0
            to: 1
        }
    }

    OpacityAnimator {
        id: poolAnimator
        target: pool
        from: 0
        to: 1
    }
    OpacityAnimator {
        id: nameGlowAnimator
        target: nameGlow
        from: 0
        to: 1
    }

    Rectangle {
        id: stage
        objectName: "stage"
        anchors.fill: parent
        radius: Theme.radiusXl
        color: Theme.colorSurfacePrimary
        border.width: 1
        border.color: Theme.colorSurfaceSecondary
        clip: true

        Item {
            objectName: "reflection"
            x: 88
            y: 290
            width: 208
            height: 104
            clip: true
            opacity: 0.2

            // Flipped about its top edge and moved down by its height: bank 3
            // lies at the top of the reflection.
            Column {
                y: height
                width: 208
                height: 208
                spacing: 8
                transform: Scale { yScale: -1 }
                Repeater {
                    id: reflectedRepeater
                    model: 4
                    Bank {}
                }
            }
        }

        Rectangle {
            x: 88
            y: 290
            width: 208
            height: 104
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Qt.rgba(Theme.colorSurfacePrimary.r, Theme.colorSurfacePrimary.g,
                                   Theme.colorSurfacePrimary.b, 0)
                }
                GradientStop { position: 1; color: Theme.colorSurfacePrimary }
            }
        }

        Item {
            x: 0
            y: 283
            width: 420
            height: 167
            opacity: root.poolLevel
            Behavior on opacity {
                NumberAnimation { duration: 120 }
            }

            Shape {
                id: pool
                anchors.fill: parent
                opacity: 0

                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: 193
                        centerY: 0
                        centerRadius: 220
                        focalX: 193
                        focalY: 0
                        GradientStop { position: 0; color: Theme.paletteBlue7 }
                        GradientStop {
                            position: 1
                            color: Qt.rgba(Theme.paletteBlue7.r, Theme.paletteBlue7.g, Theme.paletteBlue7.b, 0)
                        }
                    }
                    startX: 0
                    startY: 0
                    PathLine { x: 420; y: 0 }
                    PathLine { x: 420; y: 167 }
                    PathLine { x: 0; y: 167 }
                    PathLine { x: 0; y: 0 }
                }
            }
        }

        Rectangle {
            x: 40
            y: 282
            width: 720
            height: 1
            color: Theme.colorSurfaceSecondary
        }

        Column {
            x: 88
            y: 60
            width: 208
            height: 208
            spacing: 8
            Repeater {
                id: bankRepeater
                model: 4
                Bank {}
            }
        }

        Column {
            x: 360
            y: 112
            spacing: 6

            Item {
                width: name.implicitWidth
                height: name.implicitHeight

                Item {
                    anchors.fill: parent
                    opacity: root.nameGlowLevel
                    Behavior on opacity {
                        NumberAnimation { duration: 120 }
                    }

                    Item {
                        id: nameGlow
                        anchors.fill: parent
                        opacity: 0

                        Text {
                            id: nameGlowSource
                            visible: false
                            text: name.text
                            font: name.font
                            lineHeight: name.lineHeight
                            lineHeightMode: name.lineHeightMode
                            color: Theme.paletteBlue6
                        }
                        Effects.FastBlur {
                            anchors.fill: nameGlowSource
                            source: nameGlowSource
                            radius: 32
                            cached: true
                            transparentBorder: true
                        }
                    }
                }

                Text {
                    id: name
                    text: "Halvorix"
                    color: Theme.colorTextPrimary
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: 44
                    font.weight: Theme.weightDemiBold
                    font.letterSpacing: -0.44
                    lineHeight: 52
                    lineHeightMode: Text.FixedHeight
                }
            }

            Text {
                objectName: "version"
                text: root.bound("version")
                color: Theme.colorTextSecondary
                font.family: Theme.fontFamilyMono
                font.pixelSize: Theme.fontSizeBody
            }
        }

        Rectangle {
            id: track
            x: 360
            y: 196
            width: 392
            height: 3
            color: Theme.colorSurfaceSecondary
            clip: true

            Rectangle {
                id: fill
                objectName: "fill"
                x: -track.width
                width: track.width
                height: track.height
                color: root.phase === root.phaseSlow ? Theme.colorWarning
                     : root.phase === root.phaseError ? Theme.colorDanger : Theme.paletteBlue6
            }

            XAnimator {
                id: fillAnimator
                target: fill
                duration: 300
                easing.type: Easing.OutQuad
            }
        }

        Item {
            x: 360
            y: 212
            width: 392
            height: 40

            Row {
                id: statusRow
                objectName: "statusRow"
                width: parent.width
                visible: root.phase === root.phaseLoading || root.phase === root.phaseReady
                spacing: Theme.spacingMd

                Text {
                    objectName: "statusText"
                    width: statusRow.width - statusCounter.implicitWidth - statusRow.spacing
                    text: root.bound("statusText")
                    color: Theme.colorTextSecondary
                    font.family: Theme.fontFamilyPrimary
                    font.pixelSize: Theme.fontSizeBody
                    elide: Text.ElideRight
                }
                Text {
                    id: statusCounter
                    text: root.bound("counterText")
                    color: Theme.colorTextSecondary
                    font.family: Theme.fontFamilyMono
                    font.pixelSize: Theme.fontSizeSm
                }
            }

            Row {
                id: slowRow
                objectName: "slowRow"
                width: parent.width
                visible: root.phase === root.phaseSlow
                spacing: 10

                Text {
                    text: "\uf071"
                    color: Theme.colorWarning
                    font.family: Theme.fontFamilyIcon
                    font.weight: Font.Black
                    font.pixelSize: 15
                }
                Column {
                    width: slowRow.width - 25 - slowCounter.implicitWidth - 2 * slowRow.spacing
                    spacing: 2
                    Text {
                        objectName: "slowTitle"
                        width: parent.width
                        text: root.bound("slowTitle")
                        color: Theme.paletteOrange7
                        font.family: Theme.fontFamilyPrimary
                        font.pixelSize: Theme.fontSizeBody
                        font.weight: Theme.weightDemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "slowDetail"
                        width: parent.width
                        visible: text !== ""
                        text: root.bound("slowDetail")
                        color: Theme.colorTextSecondary
                        font.family: Theme.fontFamilyPrimary
                        font.pixelSize: Theme.fontSizeSm
                        elide: Text.ElideRight
                    }
                }
                Text {
                    id: slowCounter
                    text: root.bound("counterText")
                    color: Theme.colorTextSecondary
                    font.family: Theme.fontFamilyMono
                    font.pixelSize: Theme.fontSizeSm
                }
            }

            Row {
                id: errorRow
                objectName: "errorRow"
                width: parent.width
                visible: root.phase === root.phaseError
                spacing: Theme.spacingMd

                Text {
                    text: "\uf2d3"
                    color: Theme.colorDanger
                    font.family: Theme.fontFamilyIcon
                    font.weight: Font.Black
                    font.pixelSize: 15
                }
                Column {
                    width: errorRow.width - 15 - quitButton.width - 2 * errorRow.spacing
                    spacing: 2
                    Text {
                        objectName: "errorTitle"
                        width: parent.width
                        text: root.bound("errorTitle")
                        color: Theme.paletteRed8
                        font.family: Theme.fontFamilyPrimary
                        font.pixelSize: Theme.fontSizeMd
                        font.weight: Theme.weightDemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: root.bound("errorDetail")
                        color: Theme.colorTextSecondary
                        font.family: Theme.fontFamilyMono
                        font.pixelSize: Theme.fontSizeSm
                        elide: Text.ElideRight
                    }
                }
                Button {
                    id: quitButton
                    objectName: "quitButton"
                    text: qsTr("Quit")
                    onClicked: root.progress.quit()
                }
            }
        }
    }
}
