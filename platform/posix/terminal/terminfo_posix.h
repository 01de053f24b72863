// What the screen and the keyboard need to know of the terminal they run on, read once
// at start from the terminal's terminfo entry. The program sends a terminal only what its
// entry advertises; a terminal without an entry gets the VT100/xterm set.
//
// The screen places the cursor, sets the scrolling region and reads the cursor-position
// answer the ANSI way (ESC [ row ; column H, ESC [ top ; bottom r, ESC [ row ; column R),
// which is what the entries of xterm, VTE, rxvt, tmux, screen, the Linux console and most
// others have. A terminal whose entry lacks them or has others is written to as
// redirected output is.
#pragma once

#include <string>
#include <vector>

#include "platform/key_table.h"

namespace platform::posix {

struct TerminalCapabilities {
  /// True when the values come from a terminfo entry, false for the built-in set.
  bool fromEntry = false;
  /// The entry places the cursor (cup), sets a scrolling region (csr) and moves down a
  /// row (ind), the first two the ANSI way: the screen can be drawn on.
  bool addressable = false;
  /// The entry's key sequences, as rows in front of the built-in key table.
  std::vector<KeyRow> keys;
  /// Hide the cursor, show it normally, show it very visibly (civis, cnorm, cvvis).
  /// hideCursor and showCursor are both set or both empty: a cursor that cannot be
  /// shown again is never hidden.
  std::string hideCursor, showCursor, veryVisibleCursor;
  /// Cursor shapes from Ss (a blinking underline, a blinking block) and the terminal's
  /// normal shape from Se. All three empty unless the entry has both Ss and Se, so that
  /// a shape can always be put back.
  std::string underlineCursor, blockCursor, normalCursor;
  /// The scrolling region (csr) as its terminfo template; set when addressable.
  std::string scrollRegion;
  /// Down one row, scrolling at the bottom of the region (ind); set when addressable.
  std::string index;
  /// Blank from the cursor to the end of the row (el), may be empty.
  std::string clearToEnd;
  /// Normal attributes (sgr0), may be empty.
  std::string normalAttributes;
  /// Automatic margins off and on (rmam, smam): both set or both empty.
  std::string noAutoMargins, autoMargins;
  /// Save the cursor's place and go back to it (sc, rc): both set or both empty.
  std::string saveCursor, restoreCursor;
  /// The terminal answers the cursor-position query ESC [ 6 n (u7 is that query).
  bool reportsCursor = false;

  /// The scrolling region set to rows top..bottom (1-based).
  std::string ScrollRegion(int top, int bottom) const;
};

/// The capabilities of the terminal type `name`, from its terminfo entry; null names the
/// terminal the environment names (the terminfo library reads TERM). Without an entry,
/// BuiltInCapabilities().
TerminalCapabilities ReadTerminalCapabilities(const char* name = nullptr);

/// The VT100/xterm set: the sequences of the built-in key table, scrolling region, cursor
/// visibility, automatic margins and attributes as xterm has them, and no cursor shapes.
TerminalCapabilities BuiltInCapabilities();

}  // namespace platform::posix
