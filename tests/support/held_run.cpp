/*
 * Runs the labelconv binary under strace with one call held, collects its output, and calls the
 * caller's act in the window this opens. RunHeld sets up the watch before it forks, so no early
 * event is lost, then feeds the input and polls stdout, stderr and inotify together. What arrives
 * there decides when act is due; strace's own end supplies the result.
 */
#include "support/held_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/binaries.h"

namespace test {
namespace {

// The first child of a process, from /proc: strace's tracee.
pid_t FirstChild(pid_t parent) {
  // The kernel lists the child ids separated by spaces. With no child, or no such list, the read
  // fails and child stays -1.
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

}  // namespace

std::string MissingForHeldRun() {
  if (access("/usr/bin/strace", X_OK) != 0 && system("command -v strace >/dev/null 2>&1") != 0) {
    return "strace is not installed";
  }
  // A container may forbid ptrace: one traced run of true tells.
  if (system("strace -qq -o /dev/null -e inject=getpid:delay_enter=1 true >/dev/null 2>&1") !=
      0) {
    return "strace cannot trace or inject delays here";
  }
  return "";
}

ProgramRun RunHeld(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& input, const HeldRun& held, bool& acted) {
  acted = false;
  ProgramRun run;
  const int watch = held.watch.empty() ? -1 : inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (!held.watch.empty() &&
      (watch < 0 || inotify_add_watch(watch, held.watch.c_str(), held.events) < 0)) {
    run.err = "inotify watch on " + held.watch + " failed";
    if (watch >= 0) close(watch);
    return run;
  }
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    close(watch);
    run.err = "pipe failed";
    return run;
  }
  std::vector<std::string> argv = {"strace", "-qq", "-o", "/dev/null"};
  if (held.followForks) argv.push_back("-f");
  if (!held.path.empty()) argv.insert(argv.end(), {"-P", held.path});
  // The "--" ends strace's options, so that nothing after it is read as one.
  argv.insert(argv.end(), {"-e", "inject=" + held.hold, "--", LabelconvBinary()});
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t strace = fork();
  if (strace == 0) {
    // The copies made by dup2 lack the close-on-exec flag, while the original pipe ends keep it
    // and vanish at exec. Otherwise the program would hold the write end of its own input and
    // never see it end.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A failed chdir shows up as exit code 126, a failed exec as 127.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // LeakSanitizer cannot work in a traced process and ends it with status 1 at exit: in
    // a sanitizer build the held program runs without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    execvp("strace", pointers.data());
    _exit(127);
  }
  // While the parent held these write ends open, its reads of stdout and stderr could never reach
  // end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is a few lines: the pipe takes it whole.
  std::size_t put = 0;
  while (put < input.size()) {
    const ssize_t n = write(in[1], input.data() + put, input.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  close(in[1]);

  bool outOpen = true, errOpen = true;
  bool seen = false;  // the event that act waits for
  // The event and the awaited output may come in either order, so this is checked after each round
  // of the loop. Setting acted first keeps act to a single call, and FirstChild turns strace's id
  // into that of the program.
  const auto actWhenDue = [&] {
    if (acted || !seen) return;
    if (!held.afterOutput.empty() && run.out.find(held.afterOutput) == std::string::npos) return;
    acted = true;
    held.act(FirstChild(strace));
  };
  char buffer[4096];
  while (outOpen || errOpen) {
    // Once the event is seen, the watch is polled for nothing, so later events in the directory do
    // not wake the loop. Without a watch only two entries are polled and the third keeps revents
    // 0.
    pollfd fds[3] = {{out[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
                     {err[0], static_cast<short>(errOpen ? POLLIN : 0), 0},
                     {watch, static_cast<short>(seen ? 0 : POLLIN), 0}};
    // A run that is stuck ends with what it has.
    if (poll(fds, watch >= 0 ? 3 : 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (fds[2].revents != 0) {
      alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
      ssize_t n;
      // One read may return several records, and the queue may hold more than one buffer, so
      // reading goes on until a match or an empty queue.
      while (!seen && (n = read(watch, events, sizeof events)) > 0) {
        for (char* at = events; at < events + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          const std::string_view name = event->len > 0 ? event->name : "";
          if (!held.matches || held.matches(name)) seen = true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    actWhenDue();
  }
  close(out[0]);
  close(err[0]);
  if (watch >= 0) close(watch);
  int status = 0;
  waitpid(strace, &status, 0);
  // strace ends the way its program did, so its wait status stands for the program's exit code or
  // signal.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace test
