/*
 * Keeps a set of exact spellings and answers lookups that ignore case. The names lie
 * NUL-terminated in fixed-size blocks, and an open-addressed hash table holds their positions; as
 * the hash ignores case, variants of one name share a probe run. Counts of live and removed names
 * and bytes, kept by Insert and Erase, decide when Rebuild grows the table, drops removal marks or
 * repacks the names. Views from Find point into the blocks, so a repacking or Clear ends them.
 */
#include "platform/name_table.h"

#include <cstring>

#include "platform/dos_names.h"

namespace platform {
namespace {

// FNV-1a of the upper-cased bytes: spellings that differ only in case share a hash.
std::uint64_t FoldedHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    // The cast keeps a byte above 127 from sign-extending into the hash's upper bits.
    hash ^= static_cast<unsigned char>(DosUpper(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool ByteOrderBefore(std::string_view a, std::string_view b) {
  const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return order != 0 ? order < 0 : a.size() < b.size();
}

constexpr std::size_t kFirstSlotCount = 64;

}  // namespace

// Slot values are byte positions plus 2, which leaves 0 and 1 free for marks: slot 2 is the first
// byte of block 0.
std::string_view NameTable::At(std::uint32_t slot) const {
  const std::size_t place = slot - 2;
  const char* name = blocks_[place / kBlockBytes].get() + place % kBlockBytes;
  return std::string_view(name, std::strlen(name));
}

// A spelling must fit in one block with its NUL and contain no other NUL. Without blocks,
// lastBlockUsed_ must equal kBlockBytes, so that the first call allocates one.
std::uint32_t NameTable::Store(std::string_view spelling) {
  if (lastBlockUsed_ + spelling.size() + 1 > kBlockBytes) {
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    lastBlockUsed_ = 0;
  }
  char* at = blocks_.back().get() + lastBlockUsed_;
  std::memcpy(at, spelling.data(), spelling.size());
  at[spelling.size()] = '\0';
  const std::size_t place = (blocks_.size() - 1) * kBlockBytes + lastBlockUsed_;
  lastBlockUsed_ += spelling.size() + 1;
  return static_cast<std::uint32_t>(place + 2);
}

// Absence is reported as slots_.size(), which is also the 0 returned for an empty table.
std::size_t NameTable::SlotOf(std::string_view spelling, std::uint64_t hash) const {
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == kEmpty) return slots_.size();
    if (slots_[i] != kRemoved && At(slots_[i]) == spelling) return i;
  }
}

void NameTable::Insert(std::string_view spelling) {
  const std::uint64_t hash = FoldedHash(spelling);
  if (SlotOf(spelling, hash) < slots_.size()) return;
  // At most three quarters of the slots in use, removed ones counted, keeps every probe
  // short and always ends it at an empty slot.
  if ((live_ + removed_ + 1) * 4 > slots_.size() * 3) {
    // With 64 slots and 48 live names the next insert doubles to 128; with 20 live and 28 removed
    // it stays at 64 and only sheds the marks.
    std::size_t count = std::max(slots_.size(), kFirstSlotCount);
    while ((live_ + 1) * 2 > count) count *= 2;
    Rebuild(count);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != kEmpty && slots_[i] != kRemoved) i = (i + 1) & mask;
  if (slots_[i] == kRemoved) --removed_;
  slots_[i] = Store(spelling);
  ++live_;
  liveBytes_ += spelling.size() + 1;
}

void NameTable::Erase(std::string_view spelling) {
  const std::size_t i = SlotOf(spelling, FoldedHash(spelling));
  if (i >= slots_.size()) return;
  // Marking the slot empty instead would cut the probe run and hide names stored beyond it.
  slots_[i] = kRemoved;
  --live_;
  ++removed_;
  liveBytes_ -= spelling.size() + 1;
  removedBytes_ += spelling.size() + 1;
  // A table that only ever loses names must not keep their bytes for ever.
  if (removedBytes_ > liveBytes_ + kBlockBytes) Rebuild(slots_.size());
}

void NameTable::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  lastBlockUsed_ = kBlockBytes;
  slots_.clear();
  slots_.shrink_to_fit();
  live_ = removed_ = liveBytes_ = removedBytes_ = 0;
}

std::optional<std::string_view> NameTable::Find(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  std::optional<std::string_view> first;
  const std::size_t mask = slots_.size() - 1;
  // The walk goes on past a match, so the answer does not depend on insertion order: "README" wins
  // over "ReadMe".
  for (std::size_t i = FoldedHash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
    if (slots_[i] == kRemoved) continue;
    const std::string_view held = At(slots_[i]);
    if (SameNameIgnoringCase(held, name) && (!first || ByteOrderBefore(held, *first))) {
      first = held;
    }
  }
  return first;
}

bool NameTable::Contains(std::string_view spelling) const {
  return SlotOf(spelling, FoldedHash(spelling)) < slots_.size();
}

std::size_t NameTable::BytesHeld() const {
  return blocks_.size() * kBlockBytes + blocks_.capacity() * sizeof(blocks_[0]) +
         slots_.capacity() * sizeof(std::uint32_t);
}

// slotCount must be a power of two, for the mask, and exceed live_, so that probes end.
void NameTable::Rebuild(std::size_t slotCount) {
  // The names move to new blocks only when enough of their bytes belong to removed ones.
  const bool compact = removedBytes_ > liveBytes_ / 4;
  std::vector<std::unique_ptr<char[]>> oldBlocks;
  if (compact) {
    oldBlocks.swap(blocks_);
    lastBlockUsed_ = kBlockBytes;
  }
  const std::vector<std::uint32_t> oldSlots = std::move(slots_);
  slots_.assign(slotCount, kEmpty);
  const std::size_t mask = slotCount - 1;
  for (const std::uint32_t slot : oldSlots) {
    if (slot == kEmpty || slot == kRemoved) continue;
    std::uint32_t place = slot;
    std::string_view name;
    if (compact) {
      const std::size_t at = slot - 2;
      const char* old = oldBlocks[at / kBlockBytes].get() + at % kBlockBytes;
      name = std::string_view(old, std::strlen(old));
      place = Store(name);
    } else {
      name = At(slot);
    }
    std::size_t i = FoldedHash(name) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = place;
  }
  // Without repacking, the removed bytes still occupy the blocks and stay counted.
  if (compact) removedBytes_ = 0;
  removed_ = 0;
}

}  // namespace platform
