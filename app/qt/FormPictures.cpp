/*
 * Paints a Picture's shapes, in order, onto a transparent antialiased pixmap of the picture's
 * size, so later shapes cover earlier ones. The icon is that pixmap wrapped. Each shape sets its
 * own pen and brush, so nothing carries over between shapes.
 */
#include "FormPictures.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

namespace qvm {
namespace {

QColor Colour(const ShapeColour& colour) { return QColor(colour.red, colour.green, colour.blue); }

// The first two points are opposite corners of the box; any further points are ignored.
QRectF Box(const PictureShape& shape) {
    return QRectF(QPointF(shape.points.at(0).x, shape.points.at(0).y),
                  QPointF(shape.points.at(1).x, shape.points.at(1).y));
}

void Paint(QPainter& painter, const PictureShape& shape) {
    // A missing pen leaves no outline and a missing fill leaves the inside empty. Round caps and
    // joins soften line ends and polygon corners.
    painter.setPen(shape.pen ? QPen(Colour(*shape.pen), shape.penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                             : QPen(Qt::NoPen));
    painter.setBrush(shape.fill ? QBrush(Colour(*shape.fill)) : QBrush(Qt::NoBrush));
    switch (shape.kind) {
    case PictureShape::Kind::RoundedRect:
        painter.drawRoundedRect(Box(shape), shape.radius, shape.radius);
        break;
    case PictureShape::Kind::Ellipse:
        painter.drawEllipse(Box(shape));
        break;
    case PictureShape::Kind::Polygon: {
        QPolygonF corners;
        // Every point is used, and drawPolygon closes the outline back to the first point.
        for (const ShapePoint& point : shape.points)
            corners << QPointF(point.x, point.y);
        painter.drawPolygon(corners);
        break;
    }
    case PictureShape::Kind::Line:
        painter.drawLine(QPointF(shape.points.at(0).x, shape.points.at(0).y),
                         QPointF(shape.points.at(1).x, shape.points.at(1).y));
        break;
    }
}

} // namespace

QPixmap PicturePixmap(const Picture& picture) {
    QPixmap pixmap(picture.width, picture.height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PictureShape& shape : picture.shapes)
        Paint(painter, shape);
    return pixmap;
}

QIcon PictureIcon(const Picture& picture) { return QIcon(PicturePixmap(picture)); }

} // namespace qvm
