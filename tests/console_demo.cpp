// A small program of the console layer alone, for trying it on a real terminal and for
// the tmux tests. Not installed.
//
//   console_demo scroll   a marker on the last row, 30 lines and a wrapped text, then a
//                         line input
//   console_demo edit     line inputs, each reply shown as [reply], until the reply "end"
//   console_demo keys     key polls, each key shown as its codes, until Esc
//   console_demo fatal    fatal error 62
//   console_demo resize   30 lines, then line inputs until the reply "end"; after each
//                         other reply 40 lines and "LAST ROW" on the row below the window
//   console_demo busy     30 lines and "working", then no console operation until
//                         SIGUSR1 comes, then " done", 10 lines and a line input
//
// With PANE_PID_FILE set, the process id is written there first.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/console_platform.h"
#include "platform/dos_console.h"

namespace {

std::string WaitKey() {
  ShowCursor();
  for (;;) {
    const std::string key = PollKey();
    if (!key.empty()) return key;
    WaitForInput();
  }
}

void Scroll() {
  const std::int16_t row = CursorRow();
  MoveCursor(25, 1);
  PrintText("ROW 25 MARKER");
  MoveCursor(row, 1);
  for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
  std::string digits;
  for (int i = 0; i < 10; ++i) digits += "0123456789";
  PrintLine(digits);
  PrintText(std::string(30, '-'));
  PrintText(std::string(60, '+'));  // does not fit behind the dashes: next row
  PrintLine("");
  InputLine("Done ");
}

void Edit() {
  for (;;) {
    const std::string reply = InputLine("Line ");
    PrintLine("[" + reply + "]");
    if (reply == "end") return;
  }
}

void Keys() {
  for (;;) {
    PrintText("Key? ");
    const std::string key = WaitKey();
    for (char c : key) PrintInteger(static_cast<unsigned char>(c));
    PrintLine("");
    if (key == "\x1b") return;
  }
}

// The rows of the window as the layer has them are found through the output alone: after
// enough lines the cursor stands on the window's bottom, and the last row is below it.
void Resize() {
  for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
  for (;;) {
    const std::string reply = InputLine("Done ");
    PrintLine("[" + reply + "]");
    if (reply == "end") return;
    for (int i = 1; i <= 40; ++i) PrintLine("after " + std::to_string(i));
    const std::int16_t bottom = CursorRow();
    MoveCursor(static_cast<std::int16_t>(bottom + 1), 1);
    PrintText("LAST ROW");
    MoveCursor(bottom, 1);
  }
}

volatile sig_atomic_t woken = 0;

extern "C" void OnWake(int) { woken = 1; }

// Output with a pause in the middle during which the terminal may change: the program
// is busy and asks nothing (as a conversion is while it loads a file).
void Busy() {
  struct sigaction action {};
  action.sa_handler = OnWake;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  sigset_t wake, others;
  sigemptyset(&wake);
  sigaddset(&wake, SIGUSR1);
  sigprocmask(SIG_BLOCK, &wake, &others);
  for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
  PrintText("working");
  while (!woken) sigsuspend(&others);
  PrintLine(" done");
  for (int i = 1; i <= 10; ++i) PrintLine("after " + std::to_string(i));
  InputLine("Done ");
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* pidFile = std::getenv("PANE_PID_FILE")) {
    if (std::FILE* file = std::fopen(pidFile, "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
  }
  const platform::HostConsole console = platform::OpenHostConsole();
  OpenConsoleOn({console.screen.get(), console.keyboard.get(), console.system.get()});
  const std::string mode = argc > 1 ? argv[1] : "edit";
  if (mode == "scroll") {
    Scroll();
  } else if (mode == "keys") {
    Keys();
  } else if (mode == "resize") {
    Resize();
  } else if (mode == "busy") {
    Busy();
  } else if (mode == "fatal") {
    PrintText("about to fail");
    FatalError(62);
  } else {
    Edit();
  }
  EndProgram();
}
