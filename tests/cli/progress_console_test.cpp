// The progress output in process: downloads cannot succeed from this
// machine (the release's addresses are placeholders), so the bar and its
// plain lines are driven here with the steps a download reports.

#include "progress_console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <variant>

namespace {

using basalt::WrapperStep;
using treadbox::cli::ProgressConsole;

// Wraps log text so it can sit in the Event variant beside WrapperStep and be told apart from it.
struct LogLine {
  std::string text;
};
// Marks a call to close() at that point in the sequence.
struct Close {};
using Event = std::variant<WrapperStep, LogLine, Close>;

Event plain(WrapperStep::Kind kind) { return WrapperStep::plain(kind); }
// The default name matches kBar, so terminal cases with no name can be written against that
// prefix.
Event download(double progress, std::string name = "Мир танков") {
  return WrapperStep::downloading(std::move(name), progress);
}

// Each call uses a new console over a new stream, so no case sees state left by another; each
// event goes to step, log or close by its alternative.
std::string render(bool terminal, const std::vector<Event>& events) {
  std::ostringstream out;
  ProgressConsole console(out, terminal);
  for (const Event& event : events) {
    if (const auto* step = std::get_if<WrapperStep>(&event)) console.step(*step);
    if (const auto* line = std::get_if<LogLine>(&event)) console.log(line->text);
    if (std::holds_alternative<Close>(event)) console.close();
  }
  return out.str();
}

// The terminal bar's text up to its opening bracket for the default download name; the bar itself
// is 20 cells wide, so 0.5 fills 10 with '#'.
const std::string kBar = "Скачиваем файлы… Мир танков [";
// The ANSI erase-to-end-of-line sequence, expected after every redraw so a shorter line leaves no
// trace of a longer one.
const std::string kErase = "\033[K";

TEST(ProgressConsole, ShowsStepsAndDownloadsAsTheOutputCanTakeThem) {
  using Kind = WrapperStep::Kind;
  struct Case {
    const char* name;
    bool terminal;
    std::vector<Event> events;
    std::string expected;
  };
  // Traced from the first case: 0 prints 0%, 0.05 stays in the same tenth and prints nothing, 0.1
  // prints 10%, 0.19 nothing, 0.37 enters a new tenth and prints its own 37%, 0.999 prints 99%, 1
  // prints 100%. The three preparing steps share one text and print it once. In the terminal case
  // 0.004 rounds to the same whole percent as 0 and is not redrawn; a log line replaces the bar
  // and the bar is redrawn below it. Progress of 7 shows as 100%, while going back, negative or
  // NaN shows nothing.
  const Case cases[] = {
      {"plain: a line per tenth entered, steps of one text once",
       false,
       {plain(Kind::checkingSystem), download(0), download(0.05), download(0.1), download(0.19), download(0.37),
        download(0.999), download(1), plain(Kind::unpackingWrapper), plain(Kind::installingDXMT),
        plain(Kind::creatingPrefix), plain(Kind::launchingInstaller)},
       "Проверяем готовность Mac…\n"
       "Скачиваем файлы… Мир танков: 0%\n"
       "Скачиваем файлы… Мир танков: 10%\n"
       "Скачиваем файлы… Мир танков: 37%\n"
       "Скачиваем файлы… Мир танков: 99%\n"
       "Скачиваем файлы… Мир танков: 100%\n"
       "Подготавливаем игру…\n"
       "Открываем установку…\n"},
      {"plain: progress that goes back or out of range shows nothing new",
       false,
       {download(0.42), download(0.2), download(-1), download(std::nan("")), download(7)},
       "Скачиваем файлы… Мир танков: 42%\nСкачиваем файлы… Мир танков: 100%\n"},
      {"terminal: one line redrawn per whole percent, a log line above it",
       true,
       {download(0), download(0.004), download(0.5), LogLine{"Скачивание: Мир танков..."}, download(1),
        plain(Kind::unpackingWrapper)},
       "\r" + kBar + "                    ] 0%" + kErase +                                                //
           "\r" + kBar + "##########          ] 50%" + kErase +                                           //
           "\rСкачивание: Мир танков..." + kErase + "\n" + kBar + "##########          ] 50%" + kErase +  //
           "\r" + kBar + "####################] 100%" + kErase + "\n" +                                   //
           "Подготавливаем игру…\n"},
      {"terminal: another batch on a line of its own",
       true,
       {download(1), download(0.3, "Компоненты запуска")},
       "\r" + kBar + "####################] 100%" + kErase + "\n" +
           "\rСкачиваем файлы… Компоненты запуска [######              ] 30%" + kErase},
      {"a step after a download shows its text again",
       false,
       {plain(Kind::unpackingWrapper), download(0.5), plain(Kind::unpackingWrapper)},
       "Подготавливаем игру…\nСкачиваем файлы… Мир танков: 50%\nПодготавливаем игру…\n"},
      {"closing ends an open bar; what comes later is dropped",
       true,
       {download(0.25), Close{}, download(0.9), LogLine{"поздно"}, plain(Kind::launchingClient)},
       "\r" + kBar + "#####               ] 25%" + kErase + "\n"},
  };
  // The case name is printed with any mismatch so a failing case can be found.
  for (const Case& c : cases) EXPECT_EQ(render(c.terminal, c.events), c.expected) << c.name;
}

// lastStep is empty before any step and afterwards holds the kind of the latest step given,
// downloads included.
TEST(ProgressConsole, RemembersTheLastStepShown) {
  std::ostringstream out;
  ProgressConsole console(out, false);
  EXPECT_EQ(console.lastStep(), std::nullopt);
  console.step(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  console.step(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  EXPECT_EQ(console.lastStep(), WrapperStep::Kind::launchingClient);
  console.step(WrapperStep::downloading("x", 0.5));
  EXPECT_EQ(console.lastStep(), WrapperStep::Kind::downloading);
}

}  // namespace
