#include "PictureShapes.h"

namespace qvm {
namespace {

using Kind = PictureShape::Kind;

// The card's dark cyan, also used as the magnifier lens's fill.
constexpr ShapeColour kCard{0, 96, 110};
constexpr ShapeColour kGlass{120, 220, 235};

} // namespace

// Each picture is built once on its first call and lives as long as the program, so callers may
// keep the reference. The tube at 22–30 by 8–36 overlaps the bulb at 18–34 by 30–46 at its foot;
// the drop is an ellipse plus a triangle whose base, at y 28, lies inside it and whose tip reaches
// y 8.
const Picture& DevicePicture() {
    static const Picture picture{100,
                                 50,
                                 {
                                     {Kind::RoundedRect, {{0, 0}, {100, 50}}, 8, kCard, {}, 0},
                                     {Kind::RoundedRect, {{22, 8}, {30, 36}}, 4, ShapeColour{230, 80, 60}, {}, 0},
                                     {Kind::Ellipse, {{18, 30}, {34, 46}}, 0, ShapeColour{230, 80, 60}, {}, 0},
                                     {Kind::Ellipse, {{62, 22}, {82, 42}}, 0, ShapeColour{120, 200, 255}, {}, 0},
                                     {Kind::Polygon, {{64, 28}, {72, 8}, {80, 28}}, 0, ShapeColour{120, 200, 255}, {}, 0},
                                 }};
    return picture;
}

// A ring of pen width 3.5 from 4 to 22, with a 5-wide handle from 20,20 to 28,28 that starts at
// the ring's edge.
const Picture& SearchPicture() {
    static const Picture picture{32,
                                 32,
                                 {
                                     {Kind::Ellipse, {{4, 4}, {22, 22}}, 0, kCard, kGlass, 3.5},
                                     {Kind::Line, {{20, 20}, {28, 28}}, 0, {}, kGlass, 5},
                                 }};
    return picture;
}

// The tip at 28,16 sits on the 32-high picture's middle line.
const Picture& StartPicture() {
    static const Picture picture{32,
                                 32,
                                 {
                                     {Kind::Polygon, {{8, 4}, {28, 16}, {8, 28}}, 0, ShapeColour{70, 200, 110},
                                      ShapeColour{40, 140, 70}, 2},
                                 }};
    return picture;
}

// Two 5-wide diagonals crossing at the middle, 16,16.
const Picture& ExitPicture() {
    static constexpr ShapeColour kRed{235, 90, 70};
    static const Picture picture{32,
                                 32,
                                 {
                                     {Kind::Line, {{7, 7}, {25, 25}}, 0, {}, kRed, 5},
                                     {Kind::Line, {{25, 7}, {7, 25}}, 0, {}, kRed, 5},
                                 }};
    return picture;
}

} // namespace qvm
