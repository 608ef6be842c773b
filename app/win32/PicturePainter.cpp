/*
 * Draws a Picture, shapes in the picture's own width-by-height coordinates, with GDI+
 * anti-aliasing, either stretched onto a device context or into a transparent square bitmap turned
 * into an icon. Each shape becomes a path, filled when it has a fill colour and then outlined when
 * it has a pen. A GdiplusSession must be alive around every painting call, as GDI+ needs starting
 * before use.
 */
#include "PicturePainter.h"

// GDI+'s headers use the min and max of windows.h.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <memory>
#include <vector>

namespace qvm {
namespace {

// Always fully opaque; a shape colour carries no alpha.
Gdiplus::Color Colour(const ShapeColour& colour) { return Gdiplus::Color(255, colour.red, colour.green, colour.blue); }

Gdiplus::PointF Point(const ShapePoint& point) {
    return Gdiplus::PointF(static_cast<Gdiplus::REAL>(point.x), static_cast<Gdiplus::REAL>(point.y));
}

// The shape's outline as a path.
void Outline(Gdiplus::GraphicsPath& path, const PictureShape& shape) {
    const auto real = [](double value) { return static_cast<Gdiplus::REAL>(value); };
    switch (shape.kind) {
    case PictureShape::Kind::RoundedRect: {
        // points[0] is the top-left and points[1] the bottom-right; four quarter arcs of diameter
        // twice the radius run clockwise from the top-left, and CloseFigure joins them with
        // straight edges, so radius 4 gives 8-unit corner boxes.
        const ShapePoint& a = shape.points.at(0);
        const ShapePoint& b = shape.points.at(1);
        const Gdiplus::REAL d = real(2 * shape.radius);
        path.AddArc(real(a.x), real(a.y), d, d, 180, 90);
        path.AddArc(real(b.x) - d, real(a.y), d, d, 270, 90);
        path.AddArc(real(b.x) - d, real(b.y) - d, d, d, 0, 90);
        path.AddArc(real(a.x), real(b.y) - d, d, d, 90, 90);
        path.CloseFigure();
        break;
    }
    case PictureShape::Kind::Ellipse: {
        const ShapePoint& a = shape.points.at(0);
        const ShapePoint& b = shape.points.at(1);
        // The ellipse fills the box from a to b.
        path.AddEllipse(real(a.x), real(a.y), real(b.x - a.x), real(b.y - a.y));
        break;
    }
    case PictureShape::Kind::Polygon: {
        std::vector<Gdiplus::PointF> corners;
        for (const ShapePoint& point : shape.points)
            corners.push_back(Point(point));
        path.AddPolygon(corners.data(), static_cast<INT>(corners.size()));
        break;
    }
    // A line encloses no area, so only its pen shows.
    case PictureShape::Kind::Line:
        path.AddLine(Point(shape.points.at(0)), Point(shape.points.at(1)));
        break;
    }
}

void Paint(Gdiplus::Graphics& graphics, const Picture& picture, const Gdiplus::RectF& place) {
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // Translate, then scale: a point x lands at place.X + x * place.Width / picture.width, so in a
    // 100-wide picture drawn 50 pixels wide, x = 40 lands 20 pixels right of place.X; pen widths
    // scale too.
    graphics.TranslateTransform(place.X, place.Y);
    graphics.ScaleTransform(place.Width / static_cast<Gdiplus::REAL>(picture.width),
                            place.Height / static_cast<Gdiplus::REAL>(picture.height));
    for (const PictureShape& shape : picture.shapes) {
        Gdiplus::GraphicsPath path;
        Outline(path, shape);
        // Fill before outline, so the pen's stroke lies on top of the fill.
        if (shape.fill) {
            Gdiplus::SolidBrush brush(Colour(*shape.fill));
            graphics.FillPath(&brush, &path);
        }
        if (shape.pen) {
            Gdiplus::Pen pen(Colour(*shape.pen), static_cast<Gdiplus::REAL>(shape.penWidth));
            pen.SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
            pen.SetLineJoin(Gdiplus::LineJoinRound);
            graphics.DrawPath(&pen, &path);
        }
    }
}

} // namespace

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

GdiplusSession::~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

void PaintPicture(HDC dc, const Picture& picture, const RECT& place) {
    // A new Graphics for each call, so the transform and smoothing set in Paint do not carry over
    // to the next.
    Gdiplus::Graphics graphics(dc);
    Paint(graphics, picture,
          Gdiplus::RectF(static_cast<Gdiplus::REAL>(place.left), static_cast<Gdiplus::REAL>(place.top),
                         static_cast<Gdiplus::REAL>(place.right - place.left),
                         static_cast<Gdiplus::REAL>(place.bottom - place.top)));
}

HICON PictureIcon(const Picture& picture, int size) {
    Gdiplus::Bitmap bitmap(size, size, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics graphics(&bitmap);
        // Transparent black, so whatever no shape covers stays see-through in the icon.
        graphics.Clear(Gdiplus::Color(0, 0, 0, 0));
        Paint(graphics, picture,
              Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(size), static_cast<Gdiplus::REAL>(size)));
    }
    HICON icon = nullptr;
    // The Graphics has been destroyed by now, so the drawing is in the bitmap; if GetHICON fails,
    // icon stays null and null is returned.
    bitmap.GetHICON(&icon);
    return icon;
}

} // namespace qvm
