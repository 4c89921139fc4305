import QtQuick

// The row rules of one editor list, shared by its sidebar and its title
// picker.
QtObject {
    property string listTitle: ""
    property string addLabel: ""
    property bool canAdd: true
    property string idRole: "id"
    property string titleRole: "name"
    property var detailOf: function(row) { return "" }
}
