// A keyboard that types a script. Keys come in batches: the first batch is waiting from
// the start; each later batch is typed only when the program waits for a key and the
// batch before it is used up. When the script is over, a wait ends the input.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/keyboard.h"

namespace test {

class FakeKeyboard final : public platform::Keyboard {
 public:
  FakeKeyboard() : batches_(1) {}

  /// Adds keys to the last batch.
  void Type(std::initializer_list<platform::Key> keys);
  /// Adds one character key per byte to the last batch.
  void Type(std::string_view characters);
  /// Starts a new batch, typed once the program waits; `happening` (a resize of the
  /// screen, say) takes place at that moment, before the batch is typed.
  void Later(std::function<void()> happening = {});

  bool KeyWaiting() override { return !batches_.front().empty(); }
  platform::Key TakeKey() override;
  void WaitForKey() override;
  bool InputEnded() override { return ended_; }
  void FlushKeys() override;
  void Close() override { closed = true; }

  int waits = 0;
  int flushes = 0;
  bool closed = false;
  /// Keys thrown away by FlushKeys.
  int flushedKeys = 0;

 private:
  std::deque<std::deque<platform::Key>> batches_;
  std::deque<std::function<void()>> happenings_;  // one per batch after the first
  bool ended_ = false;
};

}  // namespace test
