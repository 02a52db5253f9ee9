#pragma once

// The publisher on loopback for the demonstration: an HTTP server on
// 127.0.0.1 that hands out the Windows stand-ins of the real-Wine suite as
// the publisher's files (the game's installer, the .NET installers and the
// mod catalog's installer), and the components manifest that points the
// launcher at it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testkit/http_server.h"

namespace demo {

// One file the publisher hands out: the name the launcher downloads it as
// and the bytes served.
struct PublishedFile {
  std::string name;
  std::shared_ptr<const std::string> bytes;
};

class LoopbackPublisher {
 public:
  // The size every file is served at: the stand-in followed by zeros. The
  // downloader reports progress once per mebibyte, and a stand-in is a few
  // hundred kilobytes; Windows runs an executable with data after its image
  // as it is, as installers that carry their payload there are run.
  static constexpr size_t servedSize = 4 << 20;
  // How long each download pauses halfway, so that its progress can be
  // seen (on loopback a transfer is over before the window draws a frame).
  static constexpr std::chrono::milliseconds halfwayPause{1500};

  // Serves the stand-ins built into `programsDir` (the real_wine_programs
  // target's folder). Throws std::runtime_error naming a stand-in that is
  // missing.
  explicit LoopbackPublisher(const std::filesystem::path& programsDir);

  // The product's components manifest (`shipped`, its JSON text) pointed
  // at this server: every download the publisher makes here with the digest
  // and size of the file served for it; the game's own size as that of
  // its stand-in (under a gigabyte, not the real game's tens); the Mac's template, engine and
  // DXMT, which the Linux profile does not download, on paths the server
  // does not serve, so that a request for them fails and shows in the log;
  // without the address of the mod catalog's configuration, which the
  // server does not play. Throws std::runtime_error when `shipped` is not a
  // manifest of the expected shape.
  std::string manifestJson(const std::string& shipped) const;
  // "http://127.0.0.1:<port>".
  std::string origin() const;
  // Every request as "GET /LGC_Install.exe", in arrival order.
  std::vector<std::string> requestLog() const;

 private:
  std::string url(const std::string& name) const { return server_.url("/" + name); }

  testkit::HttpServer server_;
  std::vector<PublishedFile> files_;
};

}  // namespace demo
