import QtQuick
import App.Theme
import App.HotButtons

// One tile per state on a black page, and the few that the pixel checks
// sample: an untouched fill, a full and an empty dial, a dimmed tile and a
// bold and a medium time.
Rectangle {
    id: gallery

    readonly property alias fillTile: fillTile
    readonly property alias fullDial: fullDial
    readonly property alias emptyDial: emptyDial
    readonly property alias dimmedTile: dimmedTile
    readonly property alias boldTime: boldTime
    readonly property alias mediumTime: mediumTime

    width: grid.implicitWidth + 20
    height: grid.implicitHeight + 20
    color: "black"

    Grid {
        id: grid
        x: 10
        y: 10
        columns: 4
        spacing: 10

        HotButtonTile {
            id: fillTile
            slotId: 1; fill: "#063e67"; ink: "white"; tileState: "idle"
        }
        HotButtonTile {
            id: fullDial
            slotId: 2; label: "Full"; fill: "#063e67"; ink: "white"; tileState: "playing"; timeText: "0:42"
            progress: 1
        }
        HotButtonTile {
            id: emptyDial
            slotId: 3; label: "Spent"; fill: "#063e67"; ink: "white"; tileState: "playing"; timeText: "0:00"
            progress: 0
        }
        HotButtonTile {
            id: dimmedTile
            slotId: 4; fill: "#063e67"; ink: "white"; tileState: "idle"; dimmed: true
        }
        HotButtonTile {
            id: boldTime
            slotId: 5; label: "Bold"; fill: "#063e67"; ink: "white"; tileState: "playing"; timeText: "8:88"
            timed: false
        }
        HotButtonTile {
            id: mediumTime
            slotId: 6; label: "Medium"; fill: "#063e67"; ink: "white"; tileState: "idle"; timeText: "8:88"
        }
        HotButtonTile {
            slotId: 7; label: "Ending"; fill: "#8a3b12"; ink: "white"; tileState: "ending"; timeText: "0:07"
            progress: 0.1
        }
        HotButtonTile {
            slotId: 8; label: "Loop"; fill: "#2d6a4f"; ink: "white"; tileState: "loop"; chipText: "↻ 2"
            timeText: "1:12"; progress: 0.6
        }
        HotButtonTile {
            slotId: 9; label: "Paused"; fill: "#063e67"; ink: "white"; tileState: "paused"; chipText: "Paused"
            timeText: "0:31"; progress: 0.4
        }
        HotButtonTile {
            slotId: 10; label: "Camera"; fill: "#444444"; ink: "white"; tileState: "live"; chipText: "LIVE"
            timeText: "62:05"; timed: false
        }
        HotButtonTile {
            slotId: 11; label: "Taken"; fill: "#063e67"; ink: "white"; tileState: "gaveup"; chipText: "Ribbon taken"
            timeText: "0:12"; progress: 0.3
        }
        HotButtonTile {
            slotId: 12; label: "Missing"; fill: "#063e67"; ink: "white"; tileState: "error"; chipText: "Media missing"
            chipTone: "danger"
        }
        HotButtonTile {
            slotId: 13; label: "Fading"; fill: "#063e67"; ink: "white"; tileState: "fading"; chipText: "Fading"
            timeText: "0:03"; progress: 0.05
        }
        HotButtonTile {
            slotId: 14; label: "Triggers"; fill: "#5a189a"; ink: "white"; tileState: "idle"; triggersOnly: true
            hasTriggers: true; actionText: "Mute bus"
        }
        HotButtonTile {
            slotId: 15; label: "Hidden"; timeText: "0:10"; tileState: "empty"
        }
        HotButtonTile {
            slotId: 16; label: "Compact"; fill: "#063e67"; ink: "white"; tileState: "playing"; timeText: "0:20"
            progress: 0.5; compact: true
        }
    }
}
