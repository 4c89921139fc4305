import QtQuick

// A spin box for a real number with a fixed number of decimal places: the
// real range, step and value are scaled by 10^decimals into the kit's
// whole-number spin box and back. `realValue` is an input only; the
// operator's number leaves through realValueModified and comes back through
// the screen's model.
SpinBox {
    id: control

    property int decimals: 2
    property real realValue: 0.0
    property real realFrom: 0.0
    property real realTo: 100.0
    property real realStepSize: 1.0
    property real factor: Math.pow(10, decimals)

    signal realValueModified(real realValue)

    // Math.round takes halves towards positive infinity (-12.5 gives -12);
    // the limits and the step drop their fraction.
    stepSize: Math.trunc(realStepSize * factor)
    from: Math.trunc(realFrom * factor)
    to: Math.trunc(realTo * factor)
    value: Math.round(realValue * factor)

    // The text is written and read with "." whatever the locale, so the
    // validator works in the C locale too: a validator of a comma-decimal
    // locale would let "12,5" through, which the reader takes as 12.
    validator: DoubleValidator {
        locale: "C"
        bottom: Math.min(control.from, control.to) / control.factor
        top: Math.max(control.from, control.to) / control.factor
    }

    textFromValue: function (value, locale) {
        return (value / control.factor).toFixed(control.decimals)
    }

    // The longest leading number; a unit after it is ignored, and a text
    // that does not begin with a number reads as 0.
    valueFromText: function (text, locale) {
        const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/.exec(text)
        if (!match)
            return 0
        return Math.round(Number(match[1]) * control.factor)
    }

    onValueModified: realValueModified(value / factor)
}
