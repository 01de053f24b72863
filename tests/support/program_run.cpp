#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "support/label_text.h"

namespace test {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// Copies of programs where any user may run them, one directory per test program,
// removed when it ends.
class SharedCopies {
 public:
  ~SharedCopies() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }

  // A copy of program in a directory of mode 0755 under /tmp: the build tree may lie in
  // a private directory (root's home, a directory of mktemp -d) that another user
  // cannot search.
  const std::string& Of(const std::string& program) {
    if (const auto known = copies_.find(program); known != copies_.end()) return known->second;
    if (directory_.empty()) {
      char pattern[] = "/tmp/labelconv-programs-XXXXXX";
      Check(mkdtemp(pattern) != nullptr, "mkdtemp");
      directory_ = pattern;
      Check(chmod(directory_.c_str(), 0755) == 0, "chmod");
    }
    const std::string copy =
        directory_ + "/" + std::to_string(copies_.size()) + "-" +
        std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    Check(chmod(copy.c_str(), 0755) == 0, "chmod");
    return copies_.emplace(program, copy).first->second;
  }

 private:
  std::string directory_;
  std::map<std::string, std::string> copies_;
};

// What kept the child from starting, on its standard error, for the test's message.
[[noreturn]] void ChildFailed(const std::string& what) {
  const std::string line = "cannot start the program: " + what + ": " + std::strerror(errno) + "\n";
  if (write(2, line.data(), line.size()) < 0) {
  }
  _exit(127);
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input,
                      const RunOptions& options) {
  return RunProgramInSteps(program, args, cwd, {{input, "", nullptr}}, options);
}

ProgramRun RunProgramInSteps(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, const std::vector<RunStep>& steps,
                             const RunOptions& options) {
  int in[2], out[2], err[2];
  Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
        "pipe2");
  // The child may stop reading before all input is written.
  std::signal(SIGPIPE, SIG_IGN);

  // Another user runs a copy it can reach.
  static SharedCopies sharedCopies;
  const bool asAnotherUser = options.user && geteuid() == 0;
  const std::string& started = asAnotherUser ? sharedCopies.Of(program) : program;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  bool outOpen = true, errOpen = true;
  if (options.outputReaderGone) close(out[0]), outOpen = false;

  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    // The child starts as a shell would start it, not with this process's ignored SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(cwd.c_str()) != 0) ChildFailed("chdir " + cwd);
    if (options.fileSizeLimit) {
      const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFailed("setrlimit");
    }
    if (asAnotherUser) {
      const gid_t group = *options.user;
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*options.user) != 0) {
        ChildFailed("become user " + std::to_string(*options.user));
      }
    }
    execv(started.c_str(), argv.data());
    ChildFailed("execv " + started);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);

  ProgramRun run;
  std::size_t step = 0, written = 0;
  std::size_t searchFrom = 0;  // where the output is searched for the step's text
  int inFd = in[1];
  // The input of the steps so far is written; the step's text is awaited, if it has one.
  const auto waiting = [&] {
    return step < steps.size() && written == steps[step].input.size() &&
           !steps[step].waitFor.empty();
  };
  const auto advance = [&] {
    for (;;) {
      if (step >= steps.size()) {
        if (inFd >= 0) close(inFd), inFd = -1;
        return;
      }
      const RunStep& current = steps[step];
      if (written < current.input.size()) return;
      if (!current.waitFor.empty()) {
        const std::size_t at = run.out.find(current.waitFor, searchFrom);
        if (at == std::string::npos) return;
        searchFrom = at + current.waitFor.size();
        if (current.then) current.then();
      }
      ++step, written = 0;
    }
  };
  advance();
  char buffer[4096];
  while (outOpen || errOpen) {
    const bool writing = inFd >= 0 && !waiting();
    pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                     {errOpen ? err[0] : -1, POLLIN, 0},
                     {inFd, POLLOUT, 0}};
    if (poll(fds, writing ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      Check(false, "poll");
    }
    const auto drain = [&](int index, std::string& into, bool& open) {
      if (!open || fds[index].revents == 0) return;
      const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
      if (got > 0) into.append(buffer, got);
      else open = false;
    };
    drain(0, run.out, outOpen);
    drain(1, run.err, errOpen);
    if (writing && fds[2].revents != 0) {
      const std::string& input = steps[step].input;
      const ssize_t put = write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += put;
      if (put < 0) close(inFd), inFd = -1;
    }
    // A text that never shows is not waited for past the end of the output.
    if (!outOpen) step = steps.size();
    advance();
  }
  if (inFd >= 0) close(inFd);
  if (!options.outputReaderGone) close(out[0]);
  close(err[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// "a\r\nb" gives "a" and "b", "a\r\n" just "a", and empty output no lines. A lone line feed stays
// inside its line.
std::vector<std::string> TranscriptLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = out.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(out.substr(from, end - from));
  }
  if (from < out.size()) lines.push_back(out.substr(from));
  return lines;
}

std::string FinalStatus(const std::string& out, const std::string& name) {
  for (const std::string& line : TranscriptLines(out)) {
    const std::size_t at = line.rfind(Padded(name, 14));
    if (at != std::string::npos) return line.substr(at + 14);
  }
  return "";
}

}  // namespace test
