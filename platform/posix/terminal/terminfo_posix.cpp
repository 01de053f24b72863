#include "platform/posix/terminal/terminfo_posix.h"

#include <unistd.h>

#include <string_view>

// The terminfo library's header turns many short words into macros; this file is kept
// to the few calls that need it.
#include <term.h>

namespace platform::posix {
namespace {

// DECSCUSR parameters given to Ss.
constexpr int kBlinkingBlock = 1;
constexpr int kBlinkingUnderline = 3;

// terminfo strings may ask for padding as $<n>; a terminal emulator needs none.
std::string WithoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t close = text.find('>', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A string capability of the current entry; empty when the entry has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  // Null: the entry lacks it; -1: no string capability of that name is known.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return WithoutPadding(value);
}

std::string Expanded(const std::string& pattern, int first, int second = 0) {
  const char* text = tiparm(pattern.c_str(), first, second);
  return text ? WithoutPadding(text) : "";
}

// True when the template with two numbers from 0 gives the ANSI sequence ESC [ a ; b
// `final` for them counted from 1, for a pair of rows no entry would mistake.
bool IsAnsiPair(const std::string& pattern, char final) {
  return !pattern.empty() && Expanded(pattern, 122, 210) == std::string("\x1b[123;211") + final;
}

}  // namespace

std::string TerminalCapabilities::ScrollRegion(int top, int bottom) const {
  // The template counts rows from 0 (%i makes them 1-based again).
  return Expanded(scrollRegion, top - 1, bottom - 1);
}

TerminalCapabilities BuiltInCapabilities() {
  TerminalCapabilities built;
  built.hideCursor = "\x1b[?25l";
  built.showCursor = "\x1b[?25h";
  built.scrollRegion = "\x1b[%i%p1%d;%p2%dr";
  built.index = "\x1b" "D";  // IND
  built.clearToEnd = "\x1b[K";  // EL
  built.normalAttributes = "\x1b[0m";
  built.noAutoMargins = "\x1b[?7l";
  built.autoMargins = "\x1b[?7h";
  built.saveCursor = "\x1b" "7";     // DECSC
  built.restoreCursor = "\x1b" "8";  // DECRC
  built.reportsCursor = true;
  built.addressable = true;
  return built;
}

TerminalCapabilities ReadTerminalCapabilities(const char* name) {
  int status = 0;
  if (setupterm(name, STDOUT_FILENO, &status) != 0) return BuiltInCapabilities();
  TerminalCapabilities read;
  read.fromEntry = true;
  read.keys = KeyRowsFromEntry(Capability);
  read.hideCursor = Capability("civis");
  read.showCursor = Capability("cnorm");
  if (read.hideCursor.empty() || read.showCursor.empty()) {
    read.hideCursor.clear();
    read.showCursor.clear();
  }
  read.veryVisibleCursor = Capability("cvvis");
  const std::string setShape = Capability("Ss");
  const std::string normalShape = Capability("Se");
  if (!setShape.empty() && !normalShape.empty()) {
    read.underlineCursor = Expanded(setShape, kBlinkingUnderline);
    read.blockCursor = Expanded(setShape, kBlinkingBlock);
    read.normalCursor = normalShape;
  }
  read.scrollRegion = Capability("csr");
  read.index = Capability("ind");
  read.addressable = IsAnsiPair(Capability("cup"), 'H') && IsAnsiPair(read.scrollRegion, 'r') &&
                     !read.index.empty();
  read.clearToEnd = Capability("el");
  read.normalAttributes = Capability("sgr0");
  read.noAutoMargins = Capability("rmam");
  read.autoMargins = Capability("smam");
  if (read.noAutoMargins.empty() || read.autoMargins.empty()) {
    read.noAutoMargins.clear();
    read.autoMargins.clear();
  }
  read.saveCursor = Capability("sc");
  read.restoreCursor = Capability("rc");
  if (read.saveCursor.empty() || read.restoreCursor.empty()) {
    read.saveCursor.clear();
    read.restoreCursor.clear();
  }
  read.reportsCursor = Capability("u7") == "\x1b[6n";
  del_curterm(cur_term);
  return read;
}

}  // namespace platform::posix
