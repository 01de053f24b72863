// `labelconv convert -j N` against `-j 1`: the same tree converted both ways must give
// the same standard output and error to the byte, the same exit status and the same
// files; a signal in the middle of a run with several workers puts back every file in
// hand; and the progress line shows at a terminal and never in a pipe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/binaries.h"
#include "support/mounted_image.h"
#include "support/program_run.h"
#include "support/pty_terminal.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

// LeakSanitizer cannot work in a traced process and ends it with status 1: in a sanitizer
// build the program runs under strace without it.
constexpr const char* kUntracedLeaks = "ASAN_OPTIONS=detect_leaks=0";

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

Files Snapshot(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::string Good(std::int16_t labels = 2) {
  return Version2Bytes(SampleVersion2(30, 3, labels, false));
}
std::string Invalid() {
  auto file = SampleVersion2(30, 2, 1, false);
  file.header[v2LabelWidth] = 75;
  return Version2Bytes(file);
}
std::string Truncated() { return Good().substr(0, 60); }

// count good files NAME0001.LAB ... in directory, every seventh of them made to fail one
// way or another, so that failures fall inside every worker's share.
Files Directory(const std::string& directory, const std::string& stem, int count) {
  Files files;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d.LAB", stem.c_str(), i);
    const std::string path = directory.empty() ? name : directory + "/" + name;
    files[path] = i % 7 == 3 ? Invalid() : i % 7 == 5 ? Truncated() : Good(i % 3 + 1);
  }
  return files;
}

Files With(Files files, const Files& more) {
  for (const auto& [path, bytes] : more) files[path] = bytes;
  return files;
}

struct Case {
  const char* name;
  Files before;
  std::vector<std::string> directories;  // made beside the files
  std::vector<std::string> args;         // after "convert", before -j
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// In place with backups, a backup name taken beforehand in each letter case, and pairs
// of files whose backup names collide in any letter case (only the first of each pair
// may take it).
Files BackupsInAnyCase() {
  return With(Directory("labels", "F", 300),
              {{"labels/F0010.BAK", "older"},
               {"labels/f0020.bak", "older"},
               {"labels/F0030.Bak", "older"},
               {"labels/pair.lab", Good()},
               {"labels/PAIR.LAB", Good()},
               {"labels/Pair.Lab", Good()},
               {"labels/x.lab", Good()},
               {"labels/X.LAB", Invalid()}});
}

// A tree: directories of many files, one with none, a file where a target directory
// must go, failing files throughout.
Files Tree() {
  Files files = Directory("src/a", "A", 150);
  files = With(files, Directory("src/a/deeper", "D", 90));
  files = With(files, Directory("src/b", "B", 5));
  files = With(files, Directory("src/c", "C", 200));
  files = With(files, Directory("src", "T", 40));
  files["src/empty/NOTE.TXT"] = "no label files here";
  // The target of src/c cannot be made: a file stands at its name.
  files["out/c"] = "in the way";
  return files;
}

std::vector<Case> Cases() {
  return {
      {"into_a_target", Directory("labels", "F", 400), {"out"}, {"labels", "out"}},
      {"tree_into_a_target_with_failing_files_and_directories", Tree(), {"out"},
       {"-r", "src", "out"}},
      {"tree_quiet", Tree(), {"out"}, {"-q", "-r", "src", "out"}},
      {"tree_keeping_dates", Tree(), {"out"}, {"--keep-date", "-r", "src", "out"}},
      {"tree_in_place_with_backups", Tree(), {}, {"-r", "src"}},
      {"in_place_with_backups_taken_in_any_letter_case", BackupsInAnyCase(), {}, {"labels"}},
      {"dry_run_in_place_with_backups_taken_in_any_letter_case", BackupsInAnyCase(), {},
       {"-n", "labels"}},
      {"dry_run_tree_into_a_target", Tree(), {"out"}, {"-n", "-r", "src", "out"}},
      {"in_place_without_backups", Directory("labels", "F", 300), {}, {"--no-backup", "labels"}},
  };
}

class ConvertJobs : public testing::TestWithParam<Case> {};

TEST_P(ConvertJobs, SameOutputStatusAndFilesAsOneJob) {
  const Case& c = GetParam();
  test::TempTree tree;
  struct Run {
    test::ProgramRun run;
    Files after;
  };
  std::map<std::string, Run> runs;
  for (const std::string jobs : {"1", "2", "7"}) {
    const std::string root = tree.File("j" + jobs);
    fs::create_directory(root);
    for (const auto& directory : c.directories) fs::create_directories(root + "/" + directory);
    for (const auto& [path, bytes] : c.before) {
      fs::create_directories(fs::path(root + "/" + path).parent_path());
      std::ofstream(root + "/" + path, std::ios::binary) << bytes;
    }
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-j", jobs});
    runs[jobs] = {test::RunProgram(test::LabelconvBinary(), args, root, ""), Snapshot(root)};
  }
  const Run& one = runs["1"];
  EXPECT_NE(one.run.out.find("files"), std::string::npos) << "a summary";
  for (const std::string jobs : {"2", "7"}) {
    SCOPED_TRACE("-j " + jobs);
    const Run& many = runs[jobs];
    EXPECT_EQ(many.run.exitCode, one.run.exitCode);
    EXPECT_EQ(many.run.out, one.run.out);
    EXPECT_EQ(many.run.err, one.run.err);
    EXPECT_TRUE(many.after == one.after) << "the files differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertJobs, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Standard error without strace's own notes.
std::string WithoutStrace(const std::string& err) {
  std::string kept;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("strace: ", 0) != 0 && line.rfind("/usr/bin/strace: ", 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

// Two levels whose new files go to one directory (t/a is a link to t/b) write the same
// name: one at a time, the later level's file stands at the end. With several workers,
// the first level's open of its file is held (strace delays every open in s/a) while
// another worker would be free to take s/b; the files and lines must still be those of
// one at a time.
TEST(ConvertJobsSharedTargets, LevelsWritingIntoOneDirectoryGoInThePlansOrder) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  test::TempTree tree;
  std::map<std::string, test::ProgramRun> runs;
  std::map<std::string, Files> after;
  for (const std::string jobs : {"1", "8"}) {
    const std::string root = tree.File("j" + jobs);
    fs::create_directories(root + "/s/a");
    fs::create_directories(root + "/s/b");
    fs::create_directories(root + "/t/b");
    fs::create_directory_symlink("b", root + "/t/a");
    std::ofstream(root + "/s/a/F.LAB", std::ios::binary) << Good(1);
    std::ofstream(root + "/s/b/F.LAB", std::ios::binary) << Good(3);
    std::vector<std::string> args = {"convert", "-r", "-j", jobs, "s", "t"};
    std::string program = test::LabelconvBinary();
    if (jobs != "1") {
      args.insert(args.begin(), {"-f", "-o", "/dev/null", "-E", kUntracedLeaks, "-P",
                                 root + "/s/a", "-e", "trace=openat", "-e",
                                 "inject=openat:delay_exit=1500000",
                                 program});
      program = "/usr/bin/strace";
    }
    runs[jobs] = test::RunProgram(program, args, root, "");
    after[jobs] = Snapshot(root);
  }
  EXPECT_EQ(runs["8"].exitCode, runs["1"].exitCode);
  EXPECT_EQ(runs["8"].out, runs["1"].out);
  EXPECT_EQ(runs["8"].err, runs["1"].err);
  EXPECT_TRUE(after["8"] == after["1"]) << "the files differ";
}

// On FAT, two names that differ only in letter case are one file. A directory shared out
// between two workers is cut where the first of the two would end one piece and the
// other begin the next, unless the cut keeps them together: the first one's opens are
// held (strace delays each call on that name) while the next piece's worker is free to
// write the other. One at a time, the second of the two stands at the end.
TEST(ConvertJobsSharedTargets, NamesOfOneFileInAnyLetterCaseStayInOnePiece) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (const std::string missing = test::MissingFor(test::FileSystem::fat16); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempTree tree;
  std::string error;
  const auto fat = test::MountedImage::Make(test::FileSystem::fat16, {}, error);
  ASSERT_NE(fat, nullptr) << error;
  // 45 names before the pair and 45 after: two pieces, cut between the pair's names.
  Files before{{"Z.LAB", Good(1)}, {"z.lab", Good(3)}};
  for (int i = 10; i <= 54; ++i) {
    before["B" + std::to_string(i) + ".LAB"] = Good(2);
    before["ZZ" + std::to_string(i) + ".LAB"] = Good(2);
  }
  std::map<std::string, test::ProgramRun> runs;
  std::map<std::string, Files> after;
  std::string first;  // the pair's name converted first
  for (const std::string jobs : {"1", "2"}) {
    const std::string source = tree.File("s" + jobs);
    const std::string target = fat->mountPoint() + "/t" + jobs;
    fs::create_directories(source);
    fs::create_directories(target);
    for (const auto& [name, bytes] : before) {
      std::ofstream(source + "/" + name, std::ios::binary) << bytes;
    }
    std::vector<std::string> args = {"convert", "-j", jobs, ".", target};
    std::string program = test::LabelconvBinary();
    if (jobs != "1") {
      args.insert(args.begin(), {"-f", "-o", "/dev/null", "-E", kUntracedLeaks, "-P", first,
                                 "-e", "trace=openat", "-e", "inject=openat:delay_exit=1500000",
                                 program});
      program = "/usr/bin/strace";
    }
    runs[jobs] = test::RunProgram(program, args, source, "");
    after[jobs] = Snapshot(target);
    if (jobs == "1") {
      const std::string& out = runs[jobs].out;
      first = out.find("Z.LAB:") < out.find("z.lab:") ? "Z.LAB" : "z.lab";
    }
  }
  EXPECT_EQ(after["1"].size(), before.size() - 1) << "the pair is one file on FAT";
  EXPECT_EQ(runs["2"].exitCode, runs["1"].exitCode);
  EXPECT_EQ(runs["2"].out, runs["1"].out);
  EXPECT_EQ(WithoutStrace(runs["2"].err), runs["1"].err);
  EXPECT_TRUE(after["2"] == after["1"]) << "the files differ";
}

TEST(ConvertJobsOptions, RefusesANumberOfJobsThatIsNone) {
  test::TempTree tree;
  for (const std::string jobs :
       {"0", "-1", "x", "2x", "257", "", " 3", "+3", "3 ", "99999999999999999999"}) {
    SCOPED_TRACE("-j '" + jobs + "'");
    const auto run = test::RunProgram(test::LabelconvBinary(), {"convert", "-j", jobs, "."},
                                      tree.path(), "");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("invalid number of jobs"), std::string::npos) << run.err;
  }
}

// Waits for a name ending in `suffix` to be moved into the directory watched by fd;
// false after timeoutMs.
bool WaitForMovedIn(int fd, const std::string& suffix, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  alignas(inotify_event) char buffer[64 * 1024];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EAGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// The first child of a process, from /proc; 0 when there is none yet.
pid_t FirstChild(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  long child = 0;
  return children >> child ? static_cast<pid_t>(child) : 0;
}

// What a run under strace with its writes held gave.
struct HeldWrites {
  std::string output;     // standard output
  int status = 0;         // the wait status of strace, which ends as the command does
  bool backupMade = false;
  bool acted = false;     // what `act` said
};

// labelconv with `args` under strace in the current directory, every write of a new
// file (writev) held a second in every process, its standard output on a pipe. When the
// watch sees the first backup moved in, `act` gets the command's pid (0 when it is not
// found) and says whether it found what it acts on.
HeldWrites RunWithWritesHeld(const std::vector<std::string>& args, int watch,
                             const std::function<bool(pid_t)>& act) {
  HeldWrites run;
  std::vector<std::string> argv = {"strace", "-f", "-o", "/dev/null", "-E", kUntracedLeaks,
                                   "-e", "trace=writev", "-e", "inject=writev:delay_enter=1000000",
                                   test::LabelconvBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return run;
  const pid_t strace = fork();
  if (strace == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv("/usr/bin/strace", pointers.data());
    _exit(127);
  }
  close(out[1]);
  run.backupMade = WaitForMovedIn(watch, ".BAK", 20000);
  if (run.backupMade) run.acted = act(FirstChild(strace));
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  waitpid(strace, &run.status, 0);
  return run;
}

// Every worker is held in the write of its new file (strace delays each writev by a
// second), so that when the first backup appears several files are in hand at once; the
// signal to the command then reaches each worker through the command, and every file in
// hand goes back to its name. Nothing is converted, nothing is left behind, and the
// command ends by the signal after its summary.
TEST(ConvertJobsSignals, EveryWorkerPutsBackTheFileInHand) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    test::TempTree tree;
    // Enough files for four workers in the one directory, none of them failing.
    Files before;
    for (int i = 1; i <= 400; ++i) before["labels/F" + std::to_string(1000 + i) + ".LAB"] = Good();
    for (const auto& [path, bytes] : before) {
      fs::create_directories(fs::path(tree.File(path)).parent_path());
      std::ofstream(tree.File(path), std::ios::binary) << bytes;
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tree.File("labels").c_str(), IN_MOVED_TO), 0);

    const HeldWrites run = RunWithWritesHeld({"convert", "-j", "4", "labels"}, watch,
                                             [&](pid_t command) {
                                               if (command > 0) kill(command, signalNumber);
                                               return command > 0;
                                             });
    close(watch);
    ASSERT_TRUE(run.backupMade) << "no backup was made";
    ASSERT_TRUE(run.acted) << "the command was not found";
    const int status = run.status;
    const std::string& output = run.output;

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
    EXPECT_TRUE(Snapshot(tree.path()) == before) << "every file back as it was, nothing else";
    // A line for each file in hand, every one of them put back, then the summary.
    const std::string summary = " 0 files converted.\n";
    ASSERT_GE(output.size(), summary.size());
    EXPECT_EQ(output.substr(output.size() - summary.size()), summary);
    const std::string lines = output.substr(0, output.size() - summary.size());
    EXPECT_FALSE(lines.empty());
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      const std::string line = lines.substr(at, end - at);
      EXPECT_EQ(line.substr(line.find(':')), ": Not converted.") << line;
      at = end == std::string::npos ? lines.size() : end + 1;
    }
  }
}

// A cancelling signal sent to one worker alone (a user's kill of the process that takes
// the most time) cancels the whole run, as it would with one job: the other workers put
// back their files in hand, the summary counts what was converted and the run ends by
// the signal. Each file's write is held a second, so that every worker has files left
// when the first backup appears.
TEST(ConvertJobsSignals, ASignalToOneWorkerCancelsTheRun) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  test::TempTree tree;
  Files before;
  for (const std::string directory : {"a", "b", "c", "d"}) {
    for (int i = 1; i <= 10; ++i) {
      before["labels/" + directory + "/F" + std::to_string(10 + i) + ".LAB"] = Good();
    }
  }
  for (const auto& [path, bytes] : before) {
    fs::create_directories(fs::path(tree.File(path)).parent_path());
    std::ofstream(tree.File(path), std::ios::binary) << bytes;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string directory : {"a", "b", "c", "d"}) {
    ASSERT_GE(inotify_add_watch(watch, tree.File("labels/" + directory).c_str(), IN_MOVED_TO), 0);
  }
  const HeldWrites run = RunWithWritesHeld({"convert", "-r", "-j", "4", "labels"}, watch,
                                           [](pid_t command) {
                                             const pid_t worker =
                                                 command > 0 ? FirstChild(command) : 0;
                                             if (worker > 0) kill(worker, SIGTERM);
                                             return worker > 0;
                                           });
  close(watch);
  ASSERT_TRUE(run.backupMade) << "no backup was made";
  ASSERT_TRUE(run.acted) << "no worker was found";
  const int status = run.status;
  const std::string& output = run.output;

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  // Every file converted has its line and its backup; every other file is as it was.
  const Files after = Snapshot(tree.path());
  int converted = 0;
  for (const auto& [path, bytes] : before) {
    const std::string shown = path.substr(std::string("labels/").size());
    const std::string backup = path.substr(0, path.size() - 4) + ".BAK";
    if (output.find(shown + ": Converted correctly.\n") != std::string::npos) {
      ++converted;
      EXPECT_EQ(after.count(backup), 1u) << path;
    } else {
      EXPECT_EQ(after.at(path), bytes) << path;
      EXPECT_EQ(after.count(backup), 0u) << path;
    }
  }
  EXPECT_LT(converted, 40);
  const std::string summary = " " + std::to_string(converted) + " files converted.\n";
  ASSERT_GE(output.size(), summary.size()) << output;
  EXPECT_EQ(output.substr(output.size() - summary.size()), summary) << output;
}

// The worker whose process holds an unnamed new file in directory, among the children
// of command; 0 when none does yet.
pid_t WorkerWritingIn(pid_t command, const std::string& directory) {
  std::ifstream children("/proc/" + std::to_string(command) + "/task/" +
                         std::to_string(command) + "/children");
  for (long child = 0; children >> child;) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (target.rfind(directory + "/", 0) == 0 &&
          target.find("(deleted)") != std::string::npos) {
        return static_cast<pid_t>(child);
      }
    }
  }
  return 0;
}

// The processes among pids that are inside one of the system calls `calls` now.
std::size_t InsideCalls(const std::vector<pid_t>& pids, const std::vector<long>& calls) {
  std::size_t inside = 0;
  for (const pid_t pid : pids) {
    std::ifstream now("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    if (now >> call && std::find(calls.begin(), calls.end(), call) != calls.end()) ++inside;
  }
  return inside;
}

// The children of a process, from /proc.
std::vector<pid_t> Children(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  std::vector<pid_t> pids;
  for (long child = 0; children >> child;) pids.push_back(static_cast<pid_t>(child));
  return pids;
}

// Another program makes a backup, in lower case, for a file still to come while every
// process of the run is held (strace delays one call two seconds in each), outside any
// change of its own: one process alone in the sync of a new file before its name (the
// directory is checked after it), four workers that share the directory each after an
// open. The file must then fail for the backup in its way, as it does when the backup
// was there from the start.
struct HeldBetweenChanges {
  const char* name;
  const char* jobs;
  const char* calls;  // for strace
  std::vector<long> held;
  const char* hold;  // strace's inject= after the calls
  std::size_t processes;
};

void PrintTo(const HeldBetweenChanges& c, std::ostream* out) { *out << c.name; }

class ConvertJobsOtherPrograms : public testing::TestWithParam<HeldBetweenChanges> {};

TEST_P(ConvertJobsOtherPrograms, ABackupMadeMidRunIsSeen) {
  const HeldBetweenChanges& c = GetParam();
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  test::TempTree tree;
  Files before;
  for (int i = 1; i <= 128; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "labels/F%04d.LAB", i);
    before[name] = Good();
  }
  const std::string from = tree.File("from");
  const std::string run = tree.File("run");
  for (const std::string& root : {from, run}) {
    for (const auto& [path, bytes] : before) {
      fs::create_directories(fs::path(root + "/" + path).parent_path());
      std::ofstream(root + "/" + path, std::ios::binary) << bytes;
    }
  }
  std::ofstream(from + "/labels/f0120.bak") << "older";
  const test::ProgramRun expected =
      test::RunProgram(test::LabelconvBinary(), {"convert", "-j", "1", "labels"}, from, "");
  ASSERT_NE(expected.out.find("F0120.LAB: Conversion failed."), std::string::npos)
      << expected.out;

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t strace = fork();
  if (strace == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    chdir(run.c_str());
    const std::string trace = std::string("trace=") + c.calls;
    const std::string inject = std::string("inject=") + c.calls + ":" + c.hold;
    const std::string program = test::LabelconvBinary();
    execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-E", kUntracedLeaks,
          "-e", trace.c_str(), "-e", inject.c_str(), program.c_str(), "convert", "-j", c.jobs,
          "labels", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Held means seen inside the call twice, a tenth of a second apart: an unheld call
  // lasts microseconds.
  bool held = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!held && std::chrono::steady_clock::now() < deadline) {
    const pid_t command = FirstChild(strace);
    std::vector<pid_t> processes = Children(command);
    if (processes.empty() && command > 0) processes.push_back(command);
    held = processes.size() == c.processes && InsideCalls(processes, c.held) == c.processes;
    if (held) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      held = InsideCalls(processes, c.held) == c.processes;
    }
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (held) std::ofstream(run + "/labels/f0120.bak") << "older";
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(strace, &status, 0);
  ASSERT_TRUE(held) << "the run was not seen held";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(output, expected.out);
  EXPECT_TRUE(Snapshot(run) == Snapshot(from)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(
    Held, ConvertJobsOtherPrograms,
    testing::Values(
        HeldBetweenChanges{"one_process_in_a_sync_before_a_name", "1", "sync_file_range,fsync",
                           {SYS_sync_file_range, SYS_fsync}, "delay_enter=2000000:when=5", 1},
        HeldBetweenChanges{"four_workers_sharing_the_directory_each_after_an_open", "4",
                           "openat", {SYS_openat}, "delay_exit=2000000:when=5", 4}),
    [](const testing::TestParamInfo<HeldBetweenChanges>& info) { return info.param.name; });

// A worker killed (SIGKILL: the OOM killer, a crash) while its file stands only at the
// backup name: the file is moved back and named on standard error where its line would
// be, the rest of that worker's files are converted all the same, and the run fails.
// strace holds each process's first publish of a new file two seconds, after the backup.
TEST(ConvertJobsKills, AKilledWorkersFileInHandIsPutBackAndTheRestConverted) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  test::TempTree tree;
  Files before;
  const std::vector<std::string> directories = {"a", "b", "c", "d"};
  for (const std::string& directory : directories) {
    for (int i = 10; i <= 19; ++i) {
      before["labels/" + directory + "/F" + std::to_string(i) + ".LAB"] = Good();
    }
  }
  for (const auto& [path, bytes] : before) {
    fs::create_directories(fs::path(tree.File(path)).parent_path());
    std::ofstream(tree.File(path), std::ios::binary) << bytes;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> watched;
  for (const std::string& directory : directories) {
    const int wd = inotify_add_watch(watch, tree.File("labels/" + directory).c_str(), IN_MOVED_TO);
    ASSERT_GE(wd, 0);
    watched[wd] = directory;
  }
  int out[2];
  int err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t strace = fork();
  if (strace == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    chdir(tree.path().c_str());
    const std::string program = test::LabelconvBinary();
    execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat",
          "-e", "inject=linkat:delay_enter=2000000:when=1", program.c_str(), "convert", "-r",
          "-j", "4", "labels", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // The first backup made names the directory whose worker is held.
  std::string directory;
  std::string backup;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  alignas(inotify_event) char events[4096];
  while (directory.empty() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = read(watch, events, sizeof events);
    if (got <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (ssize_t at = 0; at < got && directory.empty();) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (name.size() > 4 && name.substr(name.size() - 4) == ".BAK") {
        directory = watched[event->wd];
        backup = name;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  const pid_t command = FirstChild(strace);
  pid_t worker = 0;
  while (!directory.empty() && command > 0 && worker == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    worker = WorkerWritingIn(command, tree.File("labels/" + directory));
  }
  if (worker > 0) kill(worker, SIGKILL);
  std::string output;
  std::string errors;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    errors.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  close(err[0]);
  close(watch);
  int status = 0;
  waitpid(strace, &status, 0);
  ASSERT_FALSE(directory.empty()) << "no backup was made";
  ASSERT_GT(worker, 0) << "no worker writing in " << directory;

  const std::string inHand = directory + "/" + backup.substr(0, backup.size() - 4) + ".LAB";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_NE(errors.find("labels/" + inHand +
                        ": a worker ended while converting it; the old file is back, not "
                        "converted\n"),
            std::string::npos)
      << errors;
  const Files after = Snapshot(tree.path());
  for (const auto& [path, bytes] : before) {
    const std::string shown = path.substr(std::string("labels/").size());
    const std::string saved = path.substr(0, path.size() - 4) + ".BAK";
    if (shown == inHand) {
      EXPECT_EQ(after.at(path), bytes) << "back at its name";
      EXPECT_EQ(after.count(saved), 0u);
      EXPECT_EQ(output.find(shown + ":"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find(shown + ": Converted correctly.\n"), std::string::npos) << shown;
      EXPECT_EQ(after.count(saved), 1u) << saved;
      ASSERT_EQ(after.count(path), 1u) << path;
      EXPECT_NE(after.at(path), bytes) << path;
    }
  }
  const std::string summary = " 39 files converted.\n";
  ASSERT_GE(output.size(), summary.size()) << output;
  EXPECT_EQ(output.substr(output.size() - summary.size()), summary);
}

TEST(ConvertJobsProgress, ALineAtATerminalWithQuietAndNoneInAPipe) {
  test::TempTree tree;
  for (const auto& [path, bytes] : Directory("labels", "F", 700)) {
    fs::create_directories(fs::path(tree.File(path)).parent_path());
    std::ofstream(tree.File(path), std::ios::binary) << bytes;
  }
  fs::create_directory(tree.File("out"));
  const std::string program = test::LabelconvBinary();
  {
    test::PtyTerminal terminal({program, "convert", "-q", "-j", "2", tree.File("labels"),
                                tree.File("out")},
                               "xterm");
    EXPECT_NE(terminal.Wait(), -1);
    const std::string& written = terminal.Output();
    const std::size_t progress = written.find(" of 700 files");
    ASSERT_NE(progress, std::string::npos) << written;
    // Erased before the summary, which then stands on a line of its own.
    const std::size_t summary = written.find(" 500 files converted.");
    ASSERT_NE(summary, std::string::npos) << written;
    EXPECT_GT(summary, progress);
    EXPECT_NE(written.rfind("\r\x1b[K", summary), std::string::npos);
    EXPECT_EQ(written.find(" of 700 files", summary), std::string::npos);
  }
  fs::remove_all(tree.File("out"));
  fs::create_directory(tree.File("out"));
  {
    test::PtyTerminal terminal({program, "convert", "-q", "--no-progress", "-j", "2",
                                tree.File("labels"), tree.File("out")},
                               "xterm");
    EXPECT_NE(terminal.Wait(), -1);
    EXPECT_EQ(terminal.Output().find(" of 700 files"), std::string::npos) << "--no-progress";
  }
  fs::remove_all(tree.File("out"));
  fs::create_directory(tree.File("out"));
  const auto piped = test::RunProgram(program, {"convert", "-q", "-j", "2", "labels", "out"},
                                      tree.path(), "");
  EXPECT_EQ(piped.err, "") << "standard error a pipe";
  EXPECT_NE(piped.out.find(" 500 files converted."), std::string::npos);
}

}  // namespace
