#pragma once

// Pictures of the window as a run goes along: one PNG for every state that
// changes what the window shows, each under the step of the run it belongs
// to, and at the end one overview of all of them in a grid.

#include <QImage>
#include <QQuickWindow>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace demo {

// A step of the run, as the pictures are filed and captioned.
struct RunStep {
  std::string key;  // in file names: "download"
  QString title;    // in the overview: "Загрузка"
};

// What the window shows at one moment: `signature` names the state (the
// same state gives the same text), `caption` tells it in the overview.
struct Look {
  RunStep step;
  QString signature;
  QString caption;
};

struct Shot {
  std::filesystem::path file;
  RunStep step;
  QString caption;
};

class WindowShots {
 public:
  WindowShots(QQuickWindow& window, std::filesystem::path folder);

  // Takes a picture when the window shows something other than at the last
  // picture, as `look` tells, with the window as tall as its page. Making
  // it taller lets events in, so the picture is filed under what `look`
  // says right before it is taken. Returns whether a picture was saved.
  // Throws std::runtime_error when a picture cannot be saved.
  bool takeIfChanged(const std::function<Look()>& look);

  const std::vector<Shot>& shots() const { return shots_; }
  // How many pictures `step` has.
  int count(const std::string& stepKey) const;

  // Draws every picture, scaled down, in a grid with its number, step and
  // caption, and saves it as overview.png in the folder. Returns the file.
  std::filesystem::path saveOverview() const;

 private:
  // The height the window needs for its whole page.
  int contentHeight() const;
  void fitToContent();

  QQuickWindow& window_;
  std::filesystem::path folder_;
  QString lastSignature_;
  std::vector<Shot> shots_;
};

}  // namespace demo
