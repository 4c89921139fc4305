.pragma library

// The floodlight intro as piecewise functions of time, and their conversion
// into bezier-spline easing curves. Each moving layer of the splash plays its
// whole timeline (waits and instant jumps included) through one opacity
// animator, because start-up blocks the GUI thread while the intro runs and
// only render-thread animators keep moving then. Stateless: every call
// builds new lists.

var INTRO_MS = 3500
var CATCH_UP_MS = 320
var REDUCED_MS = 300
var BANK_GAP_MS = 700
var CATCH_UP_GAP_MS = 80
// Qt's bezier-spline evaluator reserves room for this many cubic segments
// and never grows it; every breakpoint set below stays within it.
var MAX_SEGMENTS = 10

function clamp01(v) {
    return Math.max(0, Math.min(1, v))
}

function outQuad(w) {
    return 1 - (1 - w) * (1 - w)
}

// A bank's glow stays dark for 200 ms after its strike, then warms up to
// full over 1200 ms.
function warmth(i, t) {
    var u = t - BANK_GAP_MS * i
    if (u < 200)
        return 0
    return outQuad(clamp01((u - 200) / 1200))
}

// The lamps jump to 15 % on the strike, fade in to 45 % over 200 ms, then
// warm up to full together with the glow.
function color(i, t) {
    var u = t - BANK_GAP_MS * i
    if (u < 0)
        return 0
    if (u < 200)
        return 0.15 + 0.3 * u / 200
    return 0.45 + 0.55 * warmth(i, t)
}

function pool(t) {
    return (warmth(0, t) + warmth(1, t) + warmth(2, t) + warmth(3, t)) / 4
}

function struck(i, t) {
    return t >= BANK_GAP_MS * i
}

function jump(t) {
    return [t - 1, t]
}

// Between two neighbouring breakpoints f must be constant, linear or
// quadratic, which one cubic segment with the piece's end values and slopes
// reproduces. A piece of 1 ms or less is drawn straight and reads as a jump;
// the first millisecond always is, so a level above 0 at t = 0 is reached
// within 1 ms while the curve still starts at (0, 0).
function curve(f, duration, breakpoints) {
    var times = [0, 1, duration]
    for (var b = 0; b < breakpoints.length; ++b) {
        if (breakpoints[b] > 0 && breakpoints[b] < duration)
            times.push(breakpoints[b])
    }
    times.sort(function (a, c) { return a - c })
    var unique = []
    for (var u = 0; u < times.length; ++u) {
        if (unique.length === 0 || unique[unique.length - 1] !== times[u])
            unique.push(times[u])
    }

    var points = []
    var n = unique.length - 1
    for (var k = 1; k <= n; ++k) {
        var a0 = unique[k - 1]
        var a1 = unique[k]
        var x0 = a0 / duration
        var x1 = a1 / duration
        var h = x1 - x0
        var y0 = k === 1 ? 0 : clamp01(f(a0))
        var y1 = k === n ? 1 : clamp01(f(a1))
        if (a1 - a0 <= 1 || k === 1) {
            points.push(x0 + h / 3, y0 + (y1 - y0) / 3,
                        x0 + 2 * h / 3, y0 + 2 * (y1 - y0) / 3,
                        x1, y1)
        } else {
            // Slopes in curve units: level change per whole duration.
            var d0 = (f(a0 + 0.01) - f(a0)) / 0.01 * duration
            var d1 = (f(a1) - f(a1 - 0.01)) / 0.01 * duration
            points.push(x0 + h / 3, y0 + d0 * h / 3,
                        x1 - h / 3, y1 - d1 * h / 3,
                        x1, y1)
        }
    }
    return points
}

function linearRise(t) {
    return clamp01(t / REDUCED_MS)
}

function bankCurves(i, reduced) {
    if (reduced) {
        return {
            duration: REDUCED_MS,
            color: curve(linearRise, REDUCED_MS, []),
            glow: curve(linearRise, REDUCED_MS, [])
        }
    }
    var s = BANK_GAP_MS * i
    return {
        duration: INTRO_MS,
        color: curve(function (t) { return color(i, t) }, INTRO_MS, jump(s).concat([s + 200, s + 1400])),
        glow: curve(function (t) { return warmth(i, t) }, INTRO_MS, [s + 200, s + 1400])
    }
}

function sceneCurves(reduced) {
    if (reduced) {
        return {
            duration: REDUCED_MS,
            pool: curve(linearRise, REDUCED_MS, []),
            nameGlow: curve(linearRise, REDUCED_MS, [])
        }
    }
    return {
        duration: INTRO_MS,
        // The start and the end of each bank's warm-up.
        pool: curve(pool, INTRO_MS, [200, 900, 1600, 2300, 1400, 2100, 2800, 3500]),
        nameGlow: curve(function (t) { return warmth(0, t) }, INTRO_MS, [200, 1400])
    }
}

// The k-th unlit bank of a catch-up strikes k × 80 ms in and rises linearly
// to full at the catch-up's end. Defined for k = 0 to 3.
function catchUpCurves(k) {
    var s = CATCH_UP_GAP_MS * k
    var span = CATCH_UP_MS - s
    var c = function (t) { return t < s ? 0 : 0.15 + 0.85 * clamp01((t - s) / span) }
    var g = function (t) { return t < s ? 0 : clamp01((t - s) / span) }
    return {
        duration: CATCH_UP_MS,
        color: curve(c, CATCH_UP_MS, jump(s)),
        glow: curve(g, CATCH_UP_MS, [s])
    }
}

// Played from a lit layer's current opacity, so the layer eases from where
// it is to full.
function catchUpRamp() {
    return curve(function (t) { return outQuad(t / CATCH_UP_MS) }, CATCH_UP_MS, [])
}
