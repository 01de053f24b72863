// The names of one directory, for lookups without regard to case: a set of code page 437
// spellings held in blocks of bytes that never move and found through a hash of their
// upper-cased forms, so that a directory of any size costs a few bytes more than its
// names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NameTable {
 public:
  /// Adds a spelling (no zero byte in it); one already held is not added twice.
  void Insert(std::string_view spelling);
  /// Removes a spelling, if held.
  void Erase(std::string_view spelling);
  void Clear();

  /// Of the spellings equal to `name` without regard to the case of ASCII letters, the
  /// first in byte order; nothing when there is none. The view lasts until the next
  /// change of the table.
  std::optional<std::string_view> Find(std::string_view name) const;
  /// True when this exact spelling is held.
  bool Contains(std::string_view spelling) const;

  std::size_t size() const { return live_; }
  /// The memory the table holds, its unused capacity included.
  std::size_t BytesHeld() const;

 private:
  // A slot holds 0 (never used), kRemoved, or the spelling's place plus 2: the block's
  // number times kBlockBytes plus the offset in the block.
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kRemoved = 1;
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  std::string_view At(std::uint32_t slot) const;
  // Copies a spelling into the blocks: its slot value.
  std::uint32_t Store(std::string_view spelling);
  // The slot of this exact spelling, or slots_.size() when it is not held.
  std::size_t SlotOf(std::string_view spelling, std::uint64_t hash) const;
  void Rebuild(std::size_t slotCount);

  // Every spelling followed by a zero byte, removed ones included; none crosses a block.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t lastBlockUsed_ = kBlockBytes;
  std::vector<std::uint32_t> slots_;
  std::size_t live_ = 0;
  std::size_t removed_ = 0;       // slots marked kRemoved
  std::size_t liveBytes_ = 0;     // bytes of the spellings held, zero bytes included
  std::size_t removedBytes_ = 0;  // bytes of removed spellings still in the blocks
};

}  // namespace platform
