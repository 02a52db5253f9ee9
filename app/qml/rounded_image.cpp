#include "rounded_image.h"

#include <QBrush>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace treadbox::window {

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

QImage RoundedImage::cachedImage(const QString& path) {
  static QHash<QString, QImage> cache;
  auto found = cache.constFind(path);
  if (found == cache.constEnd()) found = cache.insert(path, QImage(path));
  return *found;
}

void RoundedImage::setSource(const QUrl& source) {
  if (source == source_) return;
  source_ = source;
  image_ = source.isEmpty() ? QImage() : cachedImage(source.toLocalFile());
  update();
  emit sourceChanged();
}

void RoundedImage::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  update();
  emit radiusChanged();
}

void RoundedImage::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF target(0, 0, width(), height());

  // Scale to fill: the image's middle part with the target's aspect ratio.
  const QSizeF imageSize = image_.size();
  const qreal scale = std::max(target.width() / imageSize.width(), target.height() / imageSize.height());
  const QPointF origin((imageSize.width() - target.width() / scale) / 2,
                       (imageSize.height() - target.height() / scale) / 2);

  // The rounded shape is filled with the image as its brush: a clip path
  // would leave the corners jagged, a filled path is antialiased.
  QBrush brush(image_);
  QTransform placement;
  placement.scale(scale, scale);
  placement.translate(-origin.x(), -origin.y());
  brush.setTransform(placement);

  QPainterPath corners;
  corners.addRoundedRect(target, radius_, radius_);
  painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter->setPen(Qt::NoPen);
  painter->setBrush(brush);
  painter->drawPath(corners);
}

}  // namespace treadbox::window
