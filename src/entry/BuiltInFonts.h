#pragma once

// Registers the fonts built into the program with the application's font
// database. Call once the GUI application exists and before any window
// shows. The results are not examined: a font that fails to register leaves
// its family to the font system's matching.
void registerBuiltInFonts();
