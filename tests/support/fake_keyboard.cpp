/*
 * Plays the script from the front batch while Type and Later add at the back; WaitForKey moves on
 * once the front is empty.
 */
#include "support/fake_keyboard.h"

#include <stdexcept>

namespace test {

void FakeKeyboard::Type(std::initializer_list<platform::Key> keys) {
  batches_.back().insert(batches_.back().end(), keys.begin(), keys.end());
}

void FakeKeyboard::Type(std::string_view characters) {
  for (char c : characters) {
    batches_.back().push_back(platform::CharacterKey(static_cast<unsigned char>(c)));
  }
}

void FakeKeyboard::Later(std::function<void()> happening) {
  batches_.emplace_back();
  happenings_.push_back(std::move(happening));
}

platform::Key FakeKeyboard::TakeKey() {
  if (batches_.front().empty()) throw std::logic_error("TakeKey with no key waiting");
  const platform::Key key = batches_.front().front();
  batches_.front().pop_front();
  return key;
}

void FakeKeyboard::WaitForKey() {
  ++waits;
  if (!batches_.front().empty()) return;
  if (batches_.size() > 1) {
    // The new batch is already in front when its happening runs, so KeyWaiting sees its keys by
    // then.
    batches_.pop_front();
    const std::function<void()> happening = std::move(happenings_.front());
    happenings_.pop_front();
    if (happening) happening();
  } else {
    ended_ = true;
  }
}

void FakeKeyboard::FlushKeys() {
  ++flushes;
  flushedKeys += static_cast<int>(batches_.front().size());
  // Only the front batch is lost; keys of later batches are still typed.
  batches_.front().clear();
}

}  // namespace test
