#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qvm {

// The main window's pictures as shapes, so that the program carries no image
// files and every front end draws the same pictures with its own painter.
struct ShapeColour {
    std::uint8_t red, green, blue;
};

struct ShapePoint {
    double x, y;
};

struct PictureShape {
    enum class Kind {
        RoundedRect, // points: top left, bottom right; corner radius
        Ellipse,     // points: top left, bottom right of its bounding box
        Polygon,     // points: the corners, closed
        Line,        // points: the two ends
    };
    Kind kind;
    std::vector<ShapePoint> points;
    double radius = 0;
    std::optional<ShapeColour> fill;
    // Round caps and joins.
    std::optional<ShapeColour> pen;
    double penWidth = 0;
};

struct Picture {
    int width, height;
    std::vector<PictureShape> shapes;
};

// The card beside the ID box: a thermometer and a drop on dark cyan, 100 x 50.
const Picture& DevicePicture();
// The tool buttons' pictures, 32 x 32, in colour: a toolkit greys them on a
// disabled button, so a glance tells which buttons work.
const Picture& SearchPicture(); // a magnifying glass
const Picture& StartPicture();  // a green play triangle
const Picture& ExitPicture();   // a red cross

} // namespace qvm
