import QtQuick

// Stand-in until the notice row is built: no notice ever shows, so it takes
// no height.
Item {
    required property var vm

    implicitHeight: vm && vm.visible ? 36 : 0
}
