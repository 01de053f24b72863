#include "platform/posix/files/sibling_directories_posix.h"

#include <sys/mman.h>

#include <cerrno>
#include <new>

namespace platform {

namespace {

constexpr int kSpins = 4000;

// A moment's pause in a loop that waits for another processor.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool InitSharedMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  // Robust: a sibling killed while it holds the lock passes it on to the next taker,
  // who learns of it.
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(&mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return made;
}

}  // namespace

SiblingDirectories* SiblingDirectories::Make() {
  void* memory = mmap(nullptr, sizeof(SiblingDirectories), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Fresh anonymous memory holds zeros: every slot is free.
  auto* table = new (memory) SiblingDirectories();
  if (!InitSharedMutex(table->tableLock_)) {
    munmap(memory, sizeof(SiblingDirectories));
    return nullptr;
  }
  return table;
}

void SiblingDirectories::Clear() {
  for (std::size_t i = 0; i < kRecords; ++i) {
    if (used_[i]) pthread_mutex_destroy(&records_[i].lock);
    used_[i] = false;
  }
}

bool SiblingDirectories::LockMutex(pthread_mutex_t& mutex, bool& ownerDied) {
  ownerDied = false;
  // A turn lasts one system call: a sibling waiting for it does better to ask again
  // for a while than to sleep and be woken, which costs more than the turn.
  int locked = EBUSY;
  for (int attempt = 0; attempt < kSpins && locked == EBUSY; ++attempt) {
    locked = pthread_mutex_trylock(&mutex);
    if (locked == EBUSY) Relax();
  }
  if (locked == EBUSY) locked = pthread_mutex_lock(&mutex);
  if (locked == EOWNERDEAD) {
    ownerDied = true;
    pthread_mutex_consistent(&mutex);
    return true;
  }
  return locked == 0;
}

SiblingDirectories::Record* SiblingDirectories::Lock(dev_t device, ino_t inode) {
  bool died = false;
  if (!LockMutex(tableLock_, died)) return nullptr;
  Record* found = nullptr;
  const std::size_t start =
      (static_cast<std::size_t>(inode) * 0x9E3779B97F4A7C15u ^ static_cast<std::size_t>(device)) %
      kRecords;
  for (std::size_t probe = 0; probe < kRecords && found == nullptr; ++probe) {
    const std::size_t i = (start + probe) % kRecords;
    if (!used_[i]) {
      if (!InitSharedMutex(records_[i].lock)) break;
      used_[i] = true;
      found = &records_[i];
      found->device = device;
      found->inode = inode;
      found->last = DirectoryStamp{};
      found->lastKnown = false;
      found->others = 0;
    } else if (records_[i].device == device && records_[i].inode == inode) {
      found = &records_[i];
    }
  }
  pthread_mutex_unlock(&tableLock_);
  if (found == nullptr || !LockMutex(found->lock, died)) return nullptr;
  // A sibling that died in the directory's turn may have changed it unseen.
  if (died) Lose(*found);
  return found;
}

void SiblingDirectories::Unlock(Record* record) {
  if (record != nullptr) pthread_mutex_unlock(&record->lock);
}

void SiblingDirectories::Lose(Record& record) {
  ++record.others;
  record.lastKnown = false;
}

void SiblingDirectories::Observe(Record& record, const DirectoryStamp& now) {
  if (record.lastKnown && !(record.last == now)) ++record.others;
  record.last = now;
  record.lastKnown = true;
}

}  // namespace platform
