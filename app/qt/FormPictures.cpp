#include "FormPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <functional>

namespace qvm {
namespace {

constexpr int kIconSize = 32;

QIcon PaintedIcon(const std::function<void(QPainter&)>& paint) {
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return QIcon(picture);
}

} // namespace

// A thermometer and a drop on a dark-cyan card.
QPixmap DevicePicture() {
    QPixmap picture(100, 50);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 96, 110));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(0, 0, 100, 50, 8, 8);
    painter.setBrush(QColor(230, 80, 60));
    painter.drawRoundedRect(22, 8, 8, 28, 4, 4);
    painter.drawEllipse(18, 30, 16, 16);
    painter.setBrush(QColor(120, 200, 255));
    painter.drawEllipse(62, 22, 20, 20);
    painter.drawPolygon(QPolygon({QPoint(64, 28), QPoint(72, 8), QPoint(80, 28)}));
    return picture;
}

// A magnifying glass.
QIcon SearchIcon() {
    return PaintedIcon([](QPainter& painter) {
        painter.setPen(QPen(QColor(120, 220, 235), 3.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(QColor(0, 96, 110));
        painter.drawEllipse(QPointF(13, 13), 9, 9);
        painter.setPen(QPen(QColor(120, 220, 235), 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(20, 20), QPointF(28, 28));
    });
}

// A green play triangle.
QIcon StartIcon() {
    return PaintedIcon([](QPainter& painter) {
        QPainterPath triangle;
        triangle.moveTo(8, 4);
        triangle.lineTo(28, 16);
        triangle.lineTo(8, 28);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(40, 140, 70), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(70, 200, 110));
        painter.drawPath(triangle);
    });
}

// A red cross.
QIcon ExitIcon() {
    return PaintedIcon([](QPainter& painter) {
        painter.setPen(QPen(QColor(235, 90, 70), 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 7), QPointF(25, 25));
        painter.drawLine(QPointF(25, 7), QPointF(7, 25));
    });
}

} // namespace qvm
