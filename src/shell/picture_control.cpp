#include "shell/picture_control.h"

#include "shell/failure.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

PictureControl::PictureControl(QWidget *parent) : QWidget(parent) {}

void PictureControl::set_picture(std::shared_ptr<const Picture> picture)
{
    picture_ = std::move(picture);
    pixels_.reset();
    update();
}

void PictureControl::paintEvent(QPaintEvent *)
{
    if (!picture_)
        return;
    if (!pixels_) {
        auto decoded = picture_->decode();
        pixels_ = std::move(decoded.image);
        // A box must not open inside a paint: report from the event loop instead.
        if (!decoded.failure.isEmpty()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [message = decoded.failure] { report_failure(message); }, Qt::QueuedConnection);
        }
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), *pixels_);
}

void PictureControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
