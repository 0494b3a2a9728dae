#include "shell/picture_control.h"

#include "shell/failure.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// What a screen reader is told of a picture control: a graphic, or a link whose
// press action is a click.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(PictureControl *control) : QAccessibleWidget(control, QAccessible::Graphic) {}

    QAccessible::Role role() const override { return control()->is_link() ? QAccessible::Link : QAccessible::Graphic; }

    QStringList actionNames() const override
    {
        return control()->is_link() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && control()->is_link() && control()->isEnabled())
            control()->activate();
    }

private:
    PictureControl *control() const { return static_cast<PictureControl *>(widget()); }
};

QAccessibleInterface *picture_accessible(const QString &class_name, QObject *object)
{
    if (class_name == QLatin1String("PictureControl") && object && object->isWidgetType())
        return new PictureAccessible(static_cast<PictureControl *>(object));
    return nullptr;
}

} // namespace

PictureControl::PictureControl(QWidget *parent) : QWidget(parent)
{
    static const bool factory_installed = (QAccessible::installFactory(picture_accessible), true);
    (void)factory_installed;
}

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
        // Converted once into the format the screen draws, not at every draw.
        const QImage::Format drawn =
            decoded.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        pixels_ = std::move(decoded.image).convertToFormat(drawn);
        // A box must not open inside a paint: report from the event loop instead.
        if (!decoded.failure.isEmpty()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [message = decoded.failure] { report_failure(message); },
                Qt::QueuedConnection);
        }
    }
    QPainter painter(this);
    painter.scale(scale_, scale_);
    // Scaled by a whole number the pixels stay sharp as they are; by a fraction
    // (a screen at 1.25 or 1.5, a layout drawn smaller), nearest-pixel scaling
    // makes edges jagged.
    const double scale = painter.deviceTransform().m11() / pixels_->devicePixelRatio();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(scale - std::round(scale)) > 1e-3);
    painter.drawImage(QPoint(0, 0), *pixels_);
}

void PictureControl::set_scale(double factor)
{
    if (factor == scale_)
        return;
    scale_ = factor;
    update();
}

void PictureControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
