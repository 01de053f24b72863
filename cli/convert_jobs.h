// Converting a planned list of files in worker processes. The file services hold their
// state (the pending error, the open files, the drives, the kept listings) per process,
// so every worker is a process forked after the plan was made, with a copy of that state
// of its own: nothing one worker changes is seen by another, half-changed or at all.
// Each worker takes the next unit of files from a counter the processes share, converts
// them one after the other, and sends each file's outcome back through a pipe; the
// parent hands them on as they come, and the caller prints them in the plan's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// A run of consecutive jobs: first .. first + count - 1.
struct JobRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

/// Files that one worker converts one after the other, in order: jobs first ..
/// first + count - 1, then each range of `then`. Files that must not be converted side by
/// side (a directory that takes backups, directories whose new files go to one place) are
/// one unit.
struct JobUnit {
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<JobRange> then;
};

/// What the caller provides: convert runs in a worker and returns job's outcome (any
/// number but 0xFFFFFFFF); outcome runs in the parent for each job a worker finished, in
/// the order they finish; tick runs in the parent a few times a second while it waits;
/// finish, when given, runs in each worker after its last job (bringing its files to
/// the disk: the first workers to end do so while the others still write) and tells
/// whether it worked. Jobs run in this process are not finished here: that is the
/// caller's.
struct JobCallbacks {
  std::function<std::uint32_t(std::size_t job)> convert;
  std::function<void(std::size_t job, std::uint32_t outcome)> outcome;
  std::function<void()> tick;
  std::function<bool()> finish;
};

/// How a run of the workers ended.
struct JobsEnd {
  /// A worker could not be started, or ended otherwise than by finishing its units (a
  /// crash, a kill): the jobs it had not reported have no outcome.
  bool workerLost = false;
  /// A worker's finish failed.
  bool finishFailed = false;
  /// The jobs ran in workers (else in this process).
  bool inWorkers = false;
  /// The units that lost workers had in hand (indexes into the units given): their first
  /// job without an outcome is the one the worker was converting when it ended.
  std::vector<std::size_t> lostUnits;
};

/// Converts the units in `workers` processes (at most one per unit). A cancel requested
/// in the parent (convert/cancel.h) is passed on to every worker with the signal that
/// requested it; a worker then abandons the file it writes, reports it, and takes no
/// further job. Returns when every worker has ended. Where not even one worker can be
/// started, the units are converted in this process, one after the other.
JobsEnd RunJobs(const std::vector<JobUnit>& units, int workers, const JobCallbacks& callbacks);

/// The number of processors this process may run on (its affinity, so that `taskset`
/// counts), at least 1.
int UsableCores();
