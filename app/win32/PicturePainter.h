#pragma once

#include "PictureShapes.h"

#include <windows.h>

#include <cstdint>

namespace qvm {

// GDI+, which paints the pictures smoothly, for as long as it lives.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

// Paints picture stretched over place.
void PaintPicture(HDC dc, const Picture& picture, const RECT& place);

// The picture as an icon, size x size pixels; the caller destroys it.
HICON PictureIcon(const Picture& picture, int size);

} // namespace qvm
