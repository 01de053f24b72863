// A thread that keeps bringing what a run writes to the disk while the run goes on, so
// that the sync the run ends with finds little left to wait for. It only ever starts
// writes early: what reaches the disk, and what a run reports, are as without it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class BackgroundSync {
 public:
  /// Syncs the file system of each of the directories (host paths), one after another
  /// and again after a short pause, until destroyed. Directories it cannot open, and
  /// file systems whose drivers take no syncfs (FUSE), are left to the run's own sync.
  /// Its thread takes no signal: they reach the run as before.
  explicit BackgroundSync(const std::vector<std::string>& directories);
  /// Stops after the sync in progress, if any.
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

 private:
  void Run(std::stop_token stop);

  std::vector<int> fileSystems_;  // one directory of each, open
  std::mutex mutex_;
  std::condition_variable_any pause_;
  std::jthread thread_;
};
