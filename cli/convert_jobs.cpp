#include "cli/convert_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/cancel_signals.h"
#include "convert/cancel.h"

namespace {

// What a worker sends for each file: the job and its outcome, in one write that a pipe
// never splits; and, as it takes a unit, kTakingReport with the unit, so that the parent
// knows what a worker that dies had in hand.
struct Report {
  std::uint32_t worker;
  std::uint32_t job;
  std::uint32_t outcome;
};
static_assert(sizeof(Report) <= PIPE_BUF);

// A worker that did its jobs but could not finish them ends with this status.
constexpr int kFinishFailed = 3;
// A worker that a cancelling signal reached (sent to it alone, or passed on by the
// parent) sends this in place of a job, with the signal as its outcome, and ends with
// kCancelled: the parent takes it as a cancel of the whole run.
constexpr std::uint32_t kCancelledReport = 0xFFFFFFFF;
constexpr std::uint32_t kTakingReport = 0xFFFFFFFE;
constexpr std::size_t kNoUnit = static_cast<std::size_t>(-1);
constexpr int kCancelled = 4;

// How often the parent looks at the cancel request and the progress while it waits.
constexpr int kTickMilliseconds = 100;

bool WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t put = write(fd, at, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// The shared counter of the units taken so far, in memory the workers share.
class SharedCounter {
 public:
  SharedCounter() {
    void* memory = mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    memory_ = memory;
    counter_ = new (memory) std::atomic<std::size_t>(0);
  }
  ~SharedCounter() {
    if (memory_ != nullptr) munmap(memory_, sizeof(std::atomic<std::size_t>));
  }
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;

  bool ok() const { return counter_ != nullptr; }
  std::size_t Take() { return counter_->fetch_add(1); }

 private:
  void* memory_ = nullptr;
  std::atomic<std::size_t>* counter_ = nullptr;
};

// Calls each(job) for the unit's jobs in order while it returns true; false when one
// returned false.
template <typename Each>
bool ForEachJob(const JobUnit& unit, Each each) {
  for (std::size_t job = unit.first; job < unit.first + unit.count; ++job) {
    if (!each(job)) return false;
  }
  for (const JobRange& range : unit.then) {
    for (std::size_t job = range.first; job < range.first + range.count; ++job) {
      if (!each(job)) return false;
    }
  }
  return true;
}

void RunHere(const std::vector<JobUnit>& units, const JobCallbacks& callbacks) {
  for (const JobUnit& unit : units) {
    const bool whole = ForEachJob(unit, [&](std::size_t job) {
      if (CancelRequested()) return false;
      callbacks.outcome(job, callbacks.convert(job));
      callbacks.tick();
      return true;
    });
    if (!whole) return;
  }
}

[[noreturn]] void RunWorker(const std::vector<JobUnit>& units, const JobCallbacks& callbacks,
                            SharedCounter& counter, int reports, pid_t parent,
                            std::uint32_t worker) {
  // A parent that dies leaves its workers nothing to report to: they stop as at a cancel,
  // putting back the file in hand.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) RequestCancel();
  for (std::size_t unit = counter.Take(); unit < units.size(); unit = counter.Take()) {
    const Report taking{worker, kTakingReport, static_cast<std::uint32_t>(unit)};
    if (!WriteAll(reports, &taking, sizeof taking)) _exit(1);
    ForEachJob(units[unit], [&](std::size_t job) {
      if (CancelRequested()) return false;
      const Report report{worker, static_cast<std::uint32_t>(job), callbacks.convert(job)};
      if (!WriteAll(reports, &report, sizeof report)) _exit(1);
      return true;
    });
    if (CancelRequested()) break;
  }
  // What it converted is on the disk before the parent counts it in the summary. Nothing
  // of the parent's is flushed or destroyed here: it is all the parent's.
  const bool finished = !callbacks.finish || callbacks.finish();
  if (CancelRequested()) {
    // Its remaining files are not converted: the run is cancelled, not short of them.
    const int signalNumber = CancelSignal() != 0 ? CancelSignal() : SIGTERM;
    const Report cancelled{worker, kCancelledReport, static_cast<std::uint32_t>(signalNumber)};
    WriteAll(reports, &cancelled, sizeof cancelled);
    _exit(finished ? kCancelled : kFinishFailed);
  }
  _exit(finished ? 0 : kFinishFailed);
}

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

JobsEnd RunJobs(const std::vector<JobUnit>& units, int workers, const JobCallbacks& callbacks) {
  JobsEnd end;
  if (workers > static_cast<int>(units.size())) workers = static_cast<int>(units.size());
  SharedCounter counter;
  int pipeEnds[2] = {-1, -1};
  if (workers <= 1 || !counter.ok() || pipe2(pipeEnds, O_CLOEXEC) != 0) {
    RunHere(units, callbacks);
    return end;
  }
  // The children start with a copy of whatever stdio holds: nothing, so that nothing is
  // written twice.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeEnds[0]);
      RunWorker(units, callbacks, counter, pipeEnds[1], parent, static_cast<std::uint32_t>(w));
    }
    // Fewer workers than asked for still take every unit between them.
    if (pid < 0) break;
    children.push_back(pid);
  }
  close(pipeEnds[1]);
  end.inWorkers = !children.empty();
  if (children.empty()) {
    close(pipeEnds[0]);
    RunHere(units, callbacks);
    return end;
  }

  std::vector<std::size_t> inHand(children.size(), kNoUnit);  // each worker's unit
  bool forwarded = false;
  Report pending{};
  std::size_t held = 0;  // bytes of pending read so far
  for (;;) {
    if (CancelRequested() && !forwarded) {
      forwarded = true;
      const int signalNumber = CancelSignal() != 0 ? CancelSignal() : SIGTERM;
      for (const pid_t child : children) kill(child, signalNumber);
    }
    pollfd ready{pipeEnds[0], POLLIN, 0};
    const int polled = poll(&ready, 1, kTickMilliseconds);
    if (polled < 0 && errno != EINTR) break;
    if (polled > 0) {
      Report batch[256];
      char* into = reinterpret_cast<char*>(batch);
      std::memcpy(into, &pending, held);
      const ssize_t got = read(pipeEnds[0], into + held, sizeof batch - held);
      if (got < 0 && errno != EINTR && errno != EAGAIN) break;
      if (got == 0) break;  // every worker has ended
      if (got > 0) {
        const std::size_t bytes = held + static_cast<std::size_t>(got);
        const std::size_t whole = bytes / sizeof(Report);
        for (std::size_t i = 0; i < whole; ++i) {
          if (batch[i].job == kCancelledReport) {
            CancelAsBySignal(static_cast<int>(batch[i].outcome));
          } else if (batch[i].job == kTakingReport) {
            if (batch[i].worker < inHand.size()) inHand[batch[i].worker] = batch[i].outcome;
          } else {
            callbacks.outcome(batch[i].job, batch[i].outcome);
          }
        }
        held = bytes % sizeof(Report);
        std::memcpy(&pending, into + whole * sizeof(Report), held);
      }
    }
    callbacks.tick();
  }
  close(pipeEnds[0]);
  for (std::size_t w = 0; w < children.size(); ++w) {
    int status = 0;
    while (waitpid(children[w], &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kFinishFailed) {
      end.finishFailed = true;
    } else if (!WIFEXITED(status) ||
               (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kCancelled)) {
      end.workerLost = true;
      if (inHand[w] != kNoUnit) end.lostUnits.push_back(inHand[w]);
    }
  }
  return end;
}
