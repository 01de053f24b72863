// The record of how to put the terminal back, and the restores, which a signal handler
// may run too.
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/posix/terminal/terminal_posix.h"
#include "platform/posix/terminal/terminal_shared_posix.h"

namespace platform::posix {
namespace detail {

RestoreRecord record;

namespace {

// Appends a decimal number without the C library, which a signal handler may not use.
std::size_t AppendNumber(char* out, std::size_t at, int value) {
  char digits[12];
  std::size_t count = 0;
  if (value <= 0) value = 1;
  while (value > 0 && count < sizeof digits) {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  while (count > 0) out[at++] = digits[--count];
  return at;
}

std::size_t AppendBytes(char* out, std::size_t at, const char* bytes, std::size_t length) {
  std::memcpy(out + at, bytes, length);
  return at + length;
}

}  // namespace

void RestoreScreenSignalSafe(bool fromSignal, bool forget) {
  const int fd = record.screenFd;
  if (fd < 0) return;
  if (forget) record.screenFd = -1;
  const RestoreTexts& texts = record.texts[record.current];
  std::atomic_signal_fence(std::memory_order_acquire);
  // The size the terminal has now, which may have changed since the screen last took it
  // (ioctl is safe here).
  int rows = texts.rows, columns = 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  // After a change not taken yet (a resize, a continue) the noted place is in the old
  // screen's terms: the cursor stays where the terminal has put it.
  const bool placeStale = ChangeCount() != record.changesTaken.load();
  const bool keepPlace = placeStale && texts.saveLength > 0 && texts.restoreLength > 0;
  char out[kRestoreTextSize + 2 * kCursorTextSize + 64];
  std::size_t at = 0;
  // A signal may cut an escape sequence of ours short: CAN makes the terminal drop it.
  if (fromSignal) out[at++] = '\x18';
  if (keepPlace) at = AppendBytes(out, at, texts.save, texts.saveLength);
  // The whole screen scrolls again (DECSTBM); this homes the cursor.
  at = AppendBytes(out, at, "\x1b[1;", 4);
  at = AppendNumber(out, at, rows);
  out[at++] = 'r';
  if (keepPlace) {
    at = AppendBytes(out, at, texts.restore, texts.restoreLength);
  } else {
    // Back to where the last output left it (CUP), within the screen as it is now.
    int row = record.cursorRow, column = record.cursorColumn;
    if (row > rows) row = rows;
    if (columns > 0 && column > columns) column = columns;
    at = AppendBytes(out, at, "\x1b[", 2);
    at = AppendNumber(out, at, row);
    out[at++] = ';';
    at = AppendNumber(out, at, column);
    out[at++] = 'H';
  }
  at = AppendBytes(out, at, texts.after, texts.afterLength);
  WriteAll(fd, std::string_view(out, at));
}

void RestoreTermiosSignalSafe(bool forget) {
  const int fd = record.termiosFd;
  if (fd < 0) return;
  if (forget) record.termiosFd = -1;
  tcsetattr(fd, TCSANOW, &record.modes);
}

int TakenTerminal() { return record.screenFd >= 0 ? record.screenFd : record.termiosFd; }

}  // namespace detail

using namespace detail;

void RememberTermios(int fd, const termios& found, const termios& raw) {
  record.termiosFd = -1;
  record.modes = found;
  record.raw = raw;
  record.termiosFd = fd;
}

void RestoreTermios() {
  const SignalsHeld held;
  RestoreTermiosSignalSafe();
}

void RememberScreen(int fd, const ScreenRestore& restore) {
  const int next = 1 - record.current;
  RestoreTexts& texts = record.texts[next];
  texts.rows = restore.rows;
  texts.afterLength = std::min(restore.afterCursor.size(), kRestoreTextSize);
  std::memcpy(texts.after, restore.afterCursor.data(), texts.afterLength);
  // A cursor text cut short would be worse than none.
  const bool cursorTexts = restore.saveCursor.size() <= kCursorTextSize &&
                           restore.restoreCursor.size() <= kCursorTextSize;
  texts.saveLength = cursorTexts ? restore.saveCursor.size() : 0;
  std::memcpy(texts.save, restore.saveCursor.data(), texts.saveLength);
  texts.restoreLength = cursorTexts ? restore.restoreCursor.size() : 0;
  std::memcpy(texts.restore, restore.restoreCursor.data(), texts.restoreLength);
  // The texts are whole before a handler can be pointed at them.
  std::atomic_signal_fence(std::memory_order_release);
  record.current = next;
  record.screenFd = fd;
}

void NoteCursor(int row, int column, unsigned changesTaken) {
  record.cursorRow = row;
  record.cursorColumn = column;
  record.changesTaken.store(changesTaken, std::memory_order_relaxed);
}

void RestoreScreen() {
  const SignalsHeld held;
  RestoreScreenSignalSafe(false);
}

}  // namespace platform::posix
