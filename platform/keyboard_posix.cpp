// The PC keyboard on a terminal in raw mode: bytes are read as they come and decoded
// by the key table.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/key_table.h"
#include "platform/terminal_posix.h"

namespace platform::posix {
namespace {

// How long the rest of an escape sequence may take after its Esc. Terminals send a
// key's sequence in one write, so this only tells a lone Esc from a sequence.
constexpr int kSequenceWaitMs = 50;

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(int fd, bool utf8, std::string typedAhead)
      : fd_(fd), utf8_(utf8), bytes_(std::move(typedAhead)) {}

  ~TerminalKeyboard() override { Close(); }

  bool KeyWaiting() override {
    while (!key_) {
      if (bytes_.empty() && !Read(0)) return false;
      DecodedKey decoded = DecodeKey(bytes_, utf8_, false);
      if (decoded.status == DecodeStatus::kNeedMore) {
        if (Read(kSequenceWaitMs)) continue;
        decoded = DecodeKey(bytes_, utf8_, true);
      }
      bytes_.erase(0, decoded.length);
      if (decoded.status == DecodeStatus::kKey) key_ = decoded.key;
    }
    return true;
  }

  Key TakeKey() override {
    if (!KeyWaiting()) return {KeyKind::kNoGlyph, 0};  // a careless caller gets a beep
    const Key key = *key_;
    key_.reset();
    return key;
  }

  void WaitForKey() override {
    while (!KeyWaiting() && !ended_) {
      pollfd wait{fd_, POLLIN, 0};
      // Sleeps until the terminal has something; a signal only wakes it.
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) ended_ = true;
    }
  }

  bool InputEnded() override { return ended_ && bytes_.empty() && !key_; }

  void FlushKeys() override {
    tcflush(fd_, TCIFLUSH);
    bytes_.clear();
    key_.reset();
  }

  void Close() override { RestoreTermios(); }

 private:
  // Reads what the terminal has within the timeout; false when nothing came.
  bool Read(int timeoutMs) {
    if (ended_) return false;
    pollfd wait{fd_, POLLIN, 0};
    const int ready = poll(&wait, 1, timeoutMs);
    if (ready <= 0) return false;
    char buffer[256];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      bytes_.append(buffer, static_cast<std::size_t>(count));
      return true;
    }
    // End of file or an error on a terminal: it has hung up.
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    return false;
  }

  int fd_;
  bool utf8_;
  std::string bytes_;
  std::optional<Key> key_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> MakeTerminalKeyboard(int fd, bool utf8, std::string typedAhead) {
  return std::make_unique<TerminalKeyboard>(fd, utf8, std::move(typedAhead));
}

}  // namespace platform::posix
