// One line on standard error that tells how far a long run of conversions has come:
// files done of the total, files a second and the time left. Only ever at a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ProgressLine {
 public:
  /// enabled: the user did not turn it off. With quiet the line shows from the start
  /// (little else tells that the run goes on), otherwise once the run has taken a
  /// second. Never shown when standard error is not a terminal.
  ProgressLine(bool enabled, bool quiet);
  /// A line that is always at a terminal, with clock (seconds, monotonic) in place of the
  /// system's and its text going to put in place of standard error.
  ProgressLine(bool quiet, std::function<double()> clock,
               std::function<void(const std::string&)> put);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Redraws the line with the counts, at most a few times a second. Until the total is
  /// final (more files may still be found), it is shown as "at least" and no time left is
  /// foretold.
  void Update(std::int64_t done, std::int64_t total, bool totalFinal = true);
  /// Takes the line off the terminal, if shown: before any other output, and before the
  /// summary. The next Update draws it again.
  void Erase();

 private:
  void Draw(std::int64_t done, std::int64_t total, bool totalFinal, double now);

  std::function<double()> clock_;
  std::function<void(const std::string&)> put_;
  bool terminal_ = false;
  bool quiet_ = false;
  bool shown_ = false;
  double start_ = 0;
  double lastDrawn_ = -1;
};
