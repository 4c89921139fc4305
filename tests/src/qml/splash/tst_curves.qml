import QtQuick
import QtTest
import hvx

// The intro's level functions and the easing curves built from them.
TestCase {
    name: "SplashCurves"

    function closeLists(actual, expected, tolerance, what) {
        compare(actual.length, expected.length, what + ": length")
        for (let i = 0; i < expected.length; ++i)
            verify(Math.abs(actual[i] - expected[i]) <= tolerance,
                   what + " [" + i + "]: " + actual[i] + " != " + expected[i])
    }

    // The times at which the segments end, from the end points' x.
    function segmentEnds(points, duration) {
        const ends = []
        for (let i = 4; i < points.length; i += 6)
            ends.push(Math.round(points[i] * duration))
        return ends
    }

    function test_workedLists() {
        closeLists(SplashCurves.bankCurves(0, false).glow,
                   [0.000095, 0, 0.000190, 0, 0.000286, 0,
                    0.019238, 0, 0.038190, 0, 0.057143, 0,
                    0.171429, 0.666664, 0.285714, 0.999997, 0.4, 1,
                    0.6, 1, 0.8, 1, 1, 1], 6e-7, "bank 0 glow")
        const rise = [0.001111, 0.001111, 0.002222, 0.002222, 0.003333, 0.003333,
                      0.335556, 0.335556, 0.667778, 0.667778, 1, 1]
        for (let i = 0; i < 4; ++i) {
            const reduced = SplashCurves.bankCurves(i, true)
            compare(reduced.duration, 300)
            closeLists(reduced.color, rise, 6e-7, "reduced colour " + i)
            closeLists(reduced.glow, rise, 6e-7, "reduced glow " + i)
        }
        const scene = SplashCurves.sceneCurves(true)
        closeLists(scene.pool, rise, 6e-7, "reduced pool")
        closeLists(scene.nameGlow, rise, 6e-7, "reduced name glow")
    }

    function test_segments_data() {
        const bank = i => SplashCurves.bankCurves(i, false)
        const scene = SplashCurves.sceneCurves(false)
        return [
            { tag: "bank 0 colour", points: bank(0).color, duration: 3500, ends: [1, 200, 1400, 3500] },
            { tag: "bank 0 glow", points: bank(0).glow, duration: 3500, ends: [1, 200, 1400, 3500] },
            { tag: "name glow", points: scene.nameGlow, duration: 3500, ends: [1, 200, 1400, 3500] },
            { tag: "bank 1 colour", points: bank(1).color, duration: 3500, ends: [1, 699, 700, 900, 2100, 3500] },
            { tag: "bank 2 colour", points: bank(2).color, duration: 3500, ends: [1, 1399, 1400, 1600, 2800, 3500] },
            { tag: "bank 3 colour", points: bank(3).color, duration: 3500, ends: [1, 2099, 2100, 2300, 3500] },
            { tag: "bank 1 glow", points: bank(1).glow, duration: 3500, ends: [1, 900, 2100, 3500] },
            { tag: "bank 2 glow", points: bank(2).glow, duration: 3500, ends: [1, 1600, 2800, 3500] },
            { tag: "bank 3 glow", points: bank(3).glow, duration: 3500, ends: [1, 2300, 3500] },
            { tag: "light pool", points: scene.pool, duration: 3500,
              ends: [1, 200, 900, 1400, 1600, 2100, 2300, 2800, 3500] },
            { tag: "reduced rise", points: SplashCurves.bankCurves(3, true).color, duration: 300, ends: [1, 300] },
            { tag: "catch-up 0 colour", points: SplashCurves.catchUpCurves(0).color, duration: 320, ends: [1, 320] },
            { tag: "catch-up 0 glow", points: SplashCurves.catchUpCurves(0).glow, duration: 320, ends: [1, 320] },
            { tag: "catch-up 1 colour", points: SplashCurves.catchUpCurves(1).color, duration: 320, ends: [1, 79, 80, 320] },
            { tag: "catch-up 2 colour", points: SplashCurves.catchUpCurves(2).color, duration: 320, ends: [1, 159, 160, 320] },
            { tag: "catch-up 3 colour", points: SplashCurves.catchUpCurves(3).color, duration: 320, ends: [1, 239, 240, 320] },
            { tag: "catch-up 1 glow", points: SplashCurves.catchUpCurves(1).glow, duration: 320, ends: [1, 80, 320] },
            { tag: "catch-up 3 glow", points: SplashCurves.catchUpCurves(3).glow, duration: 320, ends: [1, 240, 320] },
            { tag: "catch-up ramp", points: SplashCurves.catchUpRamp(), duration: 320, ends: [1, 320] }
        ]
    }

    // Qt's spline easing holds at most ten segments, and a curve must end at
    // (1, 1) even where its function gives another value at the end.
    function test_segments(data) {
        compare(segmentEnds(data.points, data.duration), data.ends)
        compare(data.points.length % 6, 0)
        verify(data.points.length / 6 <= SplashCurves.MAX_SEGMENTS)
        compare(data.points[data.points.length - 2], 1)
        compare(data.points[data.points.length - 1], 1)
    }

    function test_strikes() {
        const colour0 = SplashCurves.bankCurves(0, false).color
        fuzzyCompare(colour0[5], 0.1515, 1e-9, "bank 0 is lit within its first millisecond")
        const colour1 = SplashCurves.bankCurves(1, false).color
        // Segment 2 ends at 699 ms dark, segment 3 at 700 ms at 15 %.
        compare(colour1[11], 0)
        fuzzyCompare(colour1[17], 0.15, 1e-9)
        // A constant piece is flat, a linear piece has evenly spaced points.
        compare([colour1[7], colour1[9]], [0, 0])
        const linear = SplashCurves.catchUpCurves(0).glow
        fuzzyCompare(linear[7] - linear[5], (linear[11] - linear[5]) / 3, 1e-6)
    }

    function test_levels_data() {
        return [
            { tag: "700", t: 700, colour: [0.8128, 0.15, 0, 0], glow: [0.6597, 0, 0, 0], pool: 0.1649 },
            { tag: "1400", t: 1400, colour: [1, 0.8128, 0.15, 0], glow: [1, 0.6597, 0, 0], pool: 0.4149 },
            { tag: "2100", t: 2100, colour: [1, 1, 0.8128, 0.15], glow: [1, 1, 0.6597, 0], pool: 0.6649 },
            { tag: "2800", t: 2800, colour: [1, 1, 1, 0.8128], glow: [1, 1, 1, 0.6597], pool: 0.9149 }
        ]
    }

    function test_levels(data) {
        const colour = [], glow = []
        for (let i = 0; i < 4; ++i) {
            colour.push(SplashCurves.color(i, data.t))
            glow.push(SplashCurves.warmth(i, data.t))
        }
        closeLists(colour, data.colour, 5e-5, "colour")
        closeLists(glow, data.glow, 5e-5, "glow")
        fuzzyCompare(SplashCurves.pool(data.t), data.pool, 5e-5)
    }

    function test_struck() {
        compare([0, 1, 2, 3].map(i => SplashCurves.struck(i, 700)), [true, true, false, false])
        verify(SplashCurves.struck(0, 0))
        verify(!SplashCurves.struck(0, -1), "only a clock set back leaves bank 0 unlit")
    }
}
