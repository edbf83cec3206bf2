// web_platform: the browser page's half of the platform layer, the counterpart of the desktop's
// desktop/window.cpp. Composes the frame's sprites and rectangles from the font sheet the page
// decoded, in the virtual screen's own pixels, and puts each new frame on the page's canvas in one
// call; reads the page's key and mouse events through the same key table and the same queue of
// presses as the desktop, and shows the canvas at the scale the letter-box arithmetic of
// screen.cpp gives, whole or not. Built only with Emscripten. Depends on sys.
#pragma once

#include "base/datatypes.h"
#include "base/logging.h"

struct SysState;

// The page's side of the platform: its one canvas, its font sheet and the key table as the
// page's key numbers. One per page, shared by every session that plays in it.
struct WebPage;

// Makes the page's record for the virtual resolution and tells the page's script the key table.
// Its log lines (the font sheet's loading) go to `log`, copied. It lives as long as the page.
WebPage* web_platformNew(Point resolution, LogTarget log);
// Installs the page's platform record in `sys` (every session the page plays in needs it: the
// game and a replay). The canvas is shown at twice the virtual screen at first (the page's own
// size for it) and then as large as the page's free area holds.
void web_platformInstall(WebPage* page, SysState* sys);
// No press waits any more, the keys held now do not repeat and a click not yet read is dropped:
// the key that stopped a replay must not reach the game it returns to.
void web_platformForgetKeys(WebPage* page);

// A point of the canvas, in its own pixels (the screen's), as a point of the virtual screen.
Point web_platformToVirtual(const WebPage* page, Point canvas);
