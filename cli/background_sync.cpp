#include "cli/background_sync.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

constexpr long kFuseMagic = 0x65735546;
// Long enough that a sync with nothing new costs next to nothing, short enough that the
// disk never waits for the run.
constexpr auto kPause = std::chrono::milliseconds(5);

}  // namespace

BackgroundSync::BackgroundSync(const std::vector<std::string>& directories) {
  std::vector<dev_t> devices;
  for (const std::string& directory : directories) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    struct statfs system {};
    if (fstat(fd, &status) != 0 || fstatfs(fd, &system) != 0 || system.f_type == kFuseMagic ||
        std::find(devices.begin(), devices.end(), status.st_dev) != devices.end()) {
      close(fd);
      continue;
    }
    devices.push_back(status.st_dev);
    fileSystems_.push_back(fd);
  }
  if (fileSystems_.empty()) return;
  // The thread starts with every signal blocked, so that each reaches the thread that
  // converts and interrupts what it waits in.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BackgroundSync::~BackgroundSync() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  for (const int fd : fileSystems_) close(fd);
}

void BackgroundSync::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // A failure here is the run's own sync's to report.
    for (const int fd : fileSystems_) syncfs(fd);
    std::unique_lock lock(mutex_);
    pause_.wait_for(lock, stop, kPause, [] { return false; });
  }
}
