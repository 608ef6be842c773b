#pragma once

#include <windows.h>

namespace qvm {

// The forms are laid out in pixels at 96 dots per inch; the program is DPI
// aware, so each length is scaled to the screen's resolution.
int Scaled(int pixels);

// Tahoma, 11 pixels high at 96 dots per inch; one instance for the program.
HFONT FormFont();

// A child control at left, top, width x height (unscaled) with the form font.
HWND CreateControl(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int left, int top, int width,
                   int height, int id, DWORD extendedStyle = 0);

} // namespace qvm
