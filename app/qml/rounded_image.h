#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace treadbox::window {

// An image that fills its item, scaled to cover it and cropped, inside
// rounded corners. It paints with QPainter so that the corners are round in
// every scene-graph backend: the software renderer has no shader effects,
// and an item's clip is always rectangular.
//
// Images come from a process-wide cache: each file is read at most once per
// process and kept, also when it fails to load.
class RoundedImage : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // A local file; empty draws nothing.
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // Whether the source loaded and is drawn.
  Q_PROPERTY(bool loaded READ loaded NOTIFY sourceChanged)

 public:
  explicit RoundedImage(QQuickItem* parent = nullptr);

  QUrl source() const { return source_; }
  void setSource(const QUrl& source);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  bool loaded() const { return !image_.isNull(); }

  void paint(QPainter* painter) override;

  // The image at `path` from the cache, read on first use; a null image when
  // the file cannot be read as one. Main thread only.
  static QImage cachedImage(const QString& path);

 signals:
  void sourceChanged();
  void radiusChanged();

 private:
  QUrl source_;
  QImage image_;
  qreal radius_ = 0;
};

}  // namespace treadbox::window
