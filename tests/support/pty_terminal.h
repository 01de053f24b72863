// A program on a pseudo-terminal of its own, for what a program writes to a terminal of
// a given type: the test plays the terminal, answers its cursor-position queries and
// keeps every byte it writes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace test {

class PtyTerminal {
 public:
  /// Starts `argv` on a new pseudo-terminal of 80 by 25 with TERM set to `term` and a
  /// UTF-8 locale. The cursor-position query is answered with row 1, column 1, unless
  /// `answersCursor` is false (the test may then answer with Type).
  PtyTerminal(const std::vector<std::string>& argv, const std::string& term,
              bool answersCursor = true);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  /// Types bytes, as keys.
  void Type(std::string_view bytes);
  /// Waits until the program has written `text` (since the start); false after a few
  /// seconds without it.
  bool WaitFor(std::string_view text);
  /// Waits for the program to end; its exit status, 128 + the signal's number when a
  /// signal ended it, -1 when it did not end within a few seconds.
  int Wait();
  /// Sends the program a signal.
  void Signal(int number);
  /// Changes the terminal's size, which sends the program SIGWINCH.
  void Resize(int width, int height);
  /// Everything the program has written so far.
  const std::string& Output();

 private:
  // Reads what the program has written within the timeout and answers its queries.
  void Pump(int timeoutMs);

  int master_ = -1;
  pid_t child_ = -1;
  int status_ = -1;
  std::string output_;
  bool answersCursor_;
  std::size_t answered_ = 0;  // cursor-position queries answered so far
};

}  // namespace test
