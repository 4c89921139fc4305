pragma Singleton
import QtQuick
import App.Theme

// The one compact breakpoint. Callers pass the width of the window they are
// shown in, never their own width, so every screen turns compact together.
QtObject {
    // A width of 0 means the caller is not in a window yet: never compact.
    // Anything that is not a positive number below the fold is not compact.
    function compact(windowWidth) {
        return windowWidth > 0 && windowWidth < Theme.foldWidth
    }
}
