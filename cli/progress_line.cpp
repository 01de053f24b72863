#include "cli/progress_line.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/posix/terminal/terminal_width_posix.h"

namespace {

// Redrawn at most this often; shown after this long unless quiet.
constexpr double kRedrawSeconds = 0.25;
constexpr double kShowAfterSeconds = 1.0;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Put(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::string Left(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%ld s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(bool enabled, bool quiet)
    : clock_(Now), put_(Put), terminal_(enabled && isatty(STDERR_FILENO) == 1), quiet_(quiet),
      start_(Now()) {}

ProgressLine::ProgressLine(bool quiet, std::function<double()> clock,
                           std::function<void(const std::string&)> put)
    : clock_(std::move(clock)), put_(std::move(put)), terminal_(true), quiet_(quiet),
      start_(clock_()) {}

ProgressLine::~ProgressLine() { Erase(); }

void ProgressLine::Update(std::int64_t done, std::int64_t total, bool totalFinal) {
  if (!terminal_) return;
  const double now = clock_();
  if (!quiet_ && now - start_ < kShowAfterSeconds) return;
  // Erased for a line of output, it waits for its turn all the same: a run that prints a
  // line per file would otherwise redraw it after every one.
  if (lastDrawn_ >= 0 && now - lastDrawn_ < kRedrawSeconds) return;
  Draw(done, total, totalFinal, now);
}

void ProgressLine::Draw(std::int64_t done, std::int64_t total, bool totalFinal, double now) {
  const double elapsed = now - start_;
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  std::string text = std::to_string(done) + (totalFinal ? " of " : " of at least ") +
                     std::to_string(total) + " files";
  if (done > 0 && elapsed >= 0.5) {
    text += ", " + std::to_string(static_cast<long long>(rate + 0.5)) + " a second";
    if (totalFinal) text += ", " + Left(static_cast<double>(total - done) / rate) + " left";
  }
  // A line wider than the terminal would wrap, and its erasing would leave a row behind.
  const int columns = platform::TerminalColumns(STDERR_FILENO).value_or(80);
  if (columns > 1 && text.size() > static_cast<std::size_t>(columns - 1)) {
    text.resize(static_cast<std::size_t>(columns - 1));
  }
  put_("\r" + text + "\x1b[K");
  shown_ = true;
  lastDrawn_ = now;
}

void ProgressLine::Erase() {
  if (!shown_) return;
  put_("\r\x1b[K");
  shown_ = false;
}
