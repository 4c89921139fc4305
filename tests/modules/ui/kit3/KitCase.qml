import QtQuick
import QtTest
import HvxTest
import "../kit2" as Kit2

// The base of this folder's suites: the kit's common base (any warning
// fails the test), plus the helpers of typed entry.
Kit2.KitCase {
    id: kitCase

    // Types into the focused input, one key per character.
    function type(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // Replaces the text of the focused input as the operator would:
    // select all, then type over it.
    function retype(text) {
        keyClick(Qt.Key_A, Qt.ControlModifier)
        if (text === "")
            keyClick(Qt.Key_Delete)
        else
            type(text)
    }

    // The type an instance of the component is made of: instances that
    // declare nothing of their own are of the component's type itself.
    function typeOf(component) {
        return KitProbe.typeChain(createTemporaryObject(component, kitCase))[0]
    }

    // Whether the object is built on that type.
    function buildsOn(object, typeName) {
        const chain = KitProbe.typeChain(object)
        return chain.indexOf(typeName) >= 0
    }

    property Component spyComponent: Component {
        SignalSpy {}
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, kitCase, { target: target, signalName: signalName })
    }
}
