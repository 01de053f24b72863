// What the worker processes of one run, forked from one parent, tell one another of the
// directories they change side by side, so that each process's kept listing of a
// directory outlives its siblings' changes and still gives way to any other program's.
//
// Every change a sibling makes to a directory is made in the directory's turn: a lock
// the siblings share, under which the directory's stamp is taken just before the change
// and entered just after it, as the stamp the siblings last left. A stamp that differs
// from that one under the lock was left by someone else: the directory's count of other
// programs' changes goes up. A listing read while that count was N serves as long as
// the directory's stamp is one a sibling left and the count is still N.
//
// A sibling's listing is not told what the others changed: it serves the names its own
// work touches, which no other sibling's work touches (the run gives each worker names
// that differ in more than letter case, and every name a file's conversion looks up
// shares that file's name before its extension).
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/posix/files/host_names_posix.h"

namespace platform {

class SiblingDirectories {
 public:
  /// The shared record of one directory.
  struct Record {
    pthread_mutex_t lock;
    dev_t device;
    ino_t inode;
    DirectoryStamp last;   // the stamp a sibling's change last left
    bool lastKnown;        // false until a sibling has seen the directory under its lock
    std::uint64_t others;  // changes seen that no sibling made
  };

  /// Memory that the processes forked from now on share; null when it cannot be had.
  static SiblingDirectories* Make();
  /// Forgets every record, for siblings forked anew: only while no sibling is alive.
  void Clear();

  /// The directory's record, locked: made on its first use. Null when the table is full
  /// (the directory is then not shared: each sibling's changes look like another
  /// program's to the others, which costs them a new listing and nothing else). A run's
  /// batch of at most 128 directories, each with its target, leaves room to spare.
  Record* Lock(dev_t device, ino_t inode);
  static void Unlock(Record* record);

  /// The directory's stamp taken now, under its lock: a stamp other than the one the
  /// siblings last left counts as another program's change. Becomes the last known.
  static void Observe(Record& record, const DirectoryStamp& now);
  /// The directory's stamp is not known (a sibling died in its turn, or its status could
  /// not be taken): whatever happened to it counts as another program's change.
  static void Lose(Record& record);

 private:
  static constexpr std::size_t kRecords = 1024;
  SiblingDirectories() = default;
  static bool LockMutex(pthread_mutex_t& mutex, bool& ownerDied);

  pthread_mutex_t tableLock_;
  // Found by a hash of device and inode, the next free slot on a collision.
  Record records_[kRecords];
  bool used_[kRecords];
};

}  // namespace platform
