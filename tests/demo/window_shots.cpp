/*
 * Saves a numbered PNG of a Qt Quick window each time the caller's Look reports a new signature,
 * and at the end paints all saved pictures into one captioned grid. takeIfChanged compares the
 * signature with the last one kept and grabs the window. When the page's height differs from the
 * window's, it also resizes the window over several frames and grabs again. Shots collect in
 * shots_ in the order taken, and a shot's index gives both its file number and its place in the
 * grid. saveOverview loads each picture back from its file rather than keeping the images in
 * memory.
 */
#include "window_shots.h"

#include <QFont>
#include <QPainter>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace demo {
namespace fs = std::filesystem;

namespace {

// Depth-first search of the item tree that returns the first item, root included, whose objectName
// matches, or null when none does.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Pads to two digits: 3 gives "03", 12 stays "12", and 123 stays "123" because rightJustified does
// not truncate here.
QString numbered(int number) { return QString::number(number).rightJustified(2, QLatin1Char('0')); }

// The overview's layout and colours (the window's own background and text).
constexpr int columns = 6;
constexpr int cellWidth = 330;
constexpr int thumbnailWidth = 310;
constexpr int captionHeight = 80;
constexpr int margin = 24;
constexpr int headerHeight = 56;
const QColor background = QColor::fromRgbF(0.065f, 0.078f, 0.093f);
const QColor primary = QColor::fromRgbF(1, 1, 1, 0.88f);
const QColor secondary = QColor::fromRgbF(0.66f, 0.70f, 0.75f);
const QColor accent = QColor::fromRgbF(0.98f, 0.68f, 0.32f);

QFont face(int pixelSize, QFont::Weight weight) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

}  // namespace

WindowShots::WindowShots(QQuickWindow& window, fs::path folder) : window_(window), folder_(std::move(folder)) {
  fs::create_directories(folder_);
}

bool WindowShots::takeIfChanged(const std::function<Look()>& look) {
  Look now = look();
  if (now.signature == lastSignature_) return false;
  // Grabbing lays the scene out; only a page that no longer fits the
  // window's height costs a resize and the frames it takes to settle,
  // during which the state may move on.
  QImage image = window_.grabWindow();
  if (contentHeight() != window_.height()) {
    fitToContent();
    now = look();
    image = window_.grabWindow();
  }
  lastSignature_ = now.signature;
  // Numbers follow the shots already taken, so the third shot, taken in step "download", becomes
  // "03-download.png" in the folder.
  const fs::path file =
      folder_ / (numbered(static_cast<int>(shots_.size()) + 1) + "-" + QString::fromStdString(now.step.key) + ".png")
                    .toStdString();
  // A null grab and a failed save both end in an exception rather than in a silently missing
  // picture.
  if (image.isNull() || !image.save(QString::fromStdString(file.string()))) {
    throw std::runtime_error("cannot save the window's picture to " + file.string());
  }
  shots_.push_back({file, now.step, now.caption});
  return true;
}

int WindowShots::count(const std::string& stepKey) const {
  return static_cast<int>(
      std::count_if(shots_.begin(), shots_.end(), [&](const Shot& shot) { return shot.step.key == stepKey; }));
}

int WindowShots::contentHeight() const {
  // The whole page, never below the window's default height.
  QQuickItem* scroller = findItem(window_.contentItem(), QStringLiteral("scroller"));
  if (!scroller) throw std::runtime_error("the window has no item named scroller");
  // The scroller's top edge in scene coordinates, so whatever lies above it is added to its
  // content height: 64 above and 900.4 of content give ceil(964.4) = 965.
  const qreal above = scroller->mapToScene(QPointF(0, 0)).y();
  return std::max(560, int(std::ceil(above + scroller->property("contentHeight").toReal())));
}

void WindowShots::fitToContent() {
  // The layout settles in the frames after a change, so the height is
  // taken until it stays.
  for (int frame = 0; frame < 20 && contentHeight() != window_.height(); ++frame) {
    window_.resize(window_.width(), contentHeight());
    QTest::qWait(30);
  }
}

fs::path WindowShots::saveOverview() const {
  std::vector<QImage> thumbnails;
  int tallest = 0;
  for (const Shot& shot : shots_) {
    const QImage image(QString::fromStdString(shot.file.string()));
    thumbnails.push_back(image.scaledToWidth(thumbnailWidth, Qt::SmoothTransformation));
    tallest = std::max(tallest, thumbnails.back().height());
  }
  // Rounds up: 7 shots over 6 columns make 2 rows, while no shots make 0 rows and an image that
  // holds only the header.
  const int rows = (static_cast<int>(shots_.size()) + columns - 1) / columns;
  // Every row is as tall as the tallest thumbnail plus its caption and 16 px of spacing, so rows
  // line up even when the pages differ in length.
  const int cellHeight = tallest + captionHeight + 16;
  // The width is 2 × 24 + 6 × 330 = 2028 px, whatever the number of shots; each cell is 20 px
  // wider than its thumbnail.
  QImage overview(2 * margin + columns * cellWidth, headerHeight + margin + rows * cellHeight, QImage::Format_RGB32);
  overview.fill(background);

  QPainter painter(&overview);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(primary);
  painter.setFont(face(22, QFont::Bold));
  painter.drawText(QRect(margin, 0, overview.width() - 2 * margin, headerHeight), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("Treadbox — демонстрация на заглушках издателя, снимков: %1").arg(shots_.size()));

  for (size_t index = 0; index < shots_.size(); ++index) {
    const int column = static_cast<int>(index) % columns;
    const int row = static_cast<int>(index) / columns;
    const QPoint origin(margin + column * cellWidth, headerHeight + margin + row * cellHeight);
    painter.drawImage(origin, thumbnails[index]);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    painter.setBrush(Qt::NoBrush);
    // The border is pulled in one pixel so that it lies on the thumbnail's own outermost pixels.
    painter.drawRect(QRect(origin, thumbnails[index].size()).adjusted(0, 0, -1, -1));

    const QRect captionBox(origin.x(), origin.y() + thumbnails[index].height() + 6, thumbnailWidth, captionHeight);
    painter.setPen(accent);
    painter.setFont(face(14, QFont::DemiBold));
    painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("%1 · %2").arg(index + 1).arg(shots_[index].step.title));
    painter.setPen(secondary);
    painter.setFont(face(12, QFont::Normal));
    // The caption starts 20 px below the numbered title and wraps within the thumbnail's width.
    painter.drawText(captionBox.adjusted(0, 20, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     shots_[index].caption);
  }
  painter.end();

  const fs::path file = folder_ / "overview.png";
  if (!overview.save(QString::fromStdString(file.string()))) {
    throw std::runtime_error("cannot save the overview to " + file.string());
  }
  return file;
}

}  // namespace demo
