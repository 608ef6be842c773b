/*
 * Scales form lengths from 96 dots per inch to the screen's, supplies one shared form font, and
 * creates child controls placed and lettered with both.
 */
#include "FormMetrics.h"

namespace qvm {
namespace {

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

} // namespace

int Scaled(int pixels) {
    // Read once on the first call. At 144 dpi, 10 pixels become MulDiv(10, 144, 96) = 15, rounded
    // to the nearest pixel.
    static const int dpi = ScreenDpi();
    return MulDiv(pixels, dpi, 96);
}

HFONT FormFont() {
    // The negative height asks for the characters' height rather than the cell's; created once and
    // shared by every control.
    static const HFONT font = CreateFontW(-Scaled(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                          DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    return font;
}

HWND CreateControl(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int left, int top, int width,
                   int height, int id, DWORD extendedStyle) {
    // The control's id travels in the menu parameter, as child windows take it; WM_SETFONT with
    // FALSE skips an immediate redraw.
    HWND control = CreateWindowExW(extendedStyle, kind, text, WS_CHILD | WS_VISIBLE | style, Scaled(left), Scaled(top),
                                   Scaled(width), Scaled(height), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
    return control;
}

} // namespace qvm
