// web_platform: the browser page's half of the platform layer, the counterpart of the desktop's
// sys_platform.cpp. Draws the frame's sprites and rectangles onto the page's canvas (the page's
// script does the drawing, from the font sheet it decoded), reads the page's key and mouse events
// through the same key table as the desktop, and sizes the canvas by the letter-box arithmetic of
// screen.cpp. Built only with Emscripten. Depends on sys.
#pragma once

#include "datatypes.h"

// Installs the page's platform record in the bound session (every session the page plays in
// needs it: the game and a replay). The first call sets the virtual resolution and tells the
// page's script the key table. The canvas starts at twice the virtual screen (the page's own size
// for it) and then takes the largest whole scale that the page's free area holds.
void web_platformInstall(Point resolution);
// Keys held now read as up until they are let go: the key that stopped a replay must not reach
// the game it returns to.
void web_platformForgetKeys();
