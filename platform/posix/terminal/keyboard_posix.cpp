// The PC keyboard on a terminal in raw mode: bytes are read as they come and decoded
// by the key table, with the terminal's own sequences in front of it.
#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/key_table.h"
#include "platform/posix/terminal/terminal_posix.h"

namespace platform::posix {
namespace {

// How long the rest of an escape sequence may take after its Esc. Terminals send a
// key's sequence in one write, so this only tells a lone Esc from a sequence.
constexpr int kSequenceWaitMs = 50;

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard(std::shared_ptr<TerminalInput> input, bool utf8, std::vector<KeyRow> rows)
      : input_(std::move(input)), utf8_(utf8), rows_(std::move(rows)) {}

  ~TerminalKeyboard() override { Close(); }

  bool KeyWaiting() override {
    std::string& bytes = input_->bytes();
    while (!key_) {
      if (bytes.empty() && !input_->Read(0)) return false;
      if (input_->DropLateReport()) continue;
      DecodedKey decoded = DecodeKey(bytes, utf8_, false, rows_);
      if (decoded.status == DecodeStatus::kNeedMore) {
        if (input_->Read(kSequenceWaitMs)) continue;
        decoded = DecodeKey(bytes, utf8_, true, rows_);
      }
      bytes.erase(0, decoded.length);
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
    if (KeyWaiting() || input_->ended()) return;
    // Sleeps until the terminal has something, its size changes or the program is
    // continued after a stop; another signal only wakes it.
    pollfd waits[2] = {{input_->fd(), POLLIN, 0}, {ChangeWakeFd(), POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno != EINTR) input_->End();
      return;
    }
    if (waits[1].revents != 0) DrainChangeWake();
  }

  bool InputEnded() override { return input_->ended() && input_->bytes().empty() && !key_; }

  void FlushKeys() override {
    tcflush(input_->fd(), TCIFLUSH);
    input_->bytes().clear();
    key_.reset();
  }

  void Close() override { RestoreTermios(); }

 private:
  std::shared_ptr<TerminalInput> input_;
  bool utf8_;
  std::vector<KeyRow> rows_;
  std::optional<Key> key_;
};

}  // namespace

std::unique_ptr<Keyboard> MakeTerminalKeyboard(std::shared_ptr<TerminalInput> input, bool utf8,
                                               std::vector<KeyRow> rows) {
  return std::make_unique<TerminalKeyboard>(std::move(input), utf8, std::move(rows));
}

}  // namespace platform::posix
