// `labelconv convert` in-process, on real temporary directories, through the
// fault-injecting stand-in for the DOS file functions: what the command does when the
// file functions refuse a directory it binds to a drive.
#include "cli/convert_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

namespace fs = std::filesystem;
using test::DosFunction;

struct Captured {
  int exitCode = -1;
  std::string out, err;
};

// Runs the command with standard output and error going into files of the tree.
Captured RunCaptured(const test::TempTree& tree, platform::DosFiles& files,
                     std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const int out = open(tree.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(tree.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  Captured captured;
  captured.exitCode = RunConvertCommand(files, static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  for (const int fd : {savedOut, savedErr, out, err}) close(fd);
  captured.out = tree.Read("stdout");
  captured.err = tree.Read("stderr");
  fs::remove(tree.File("stdout"));
  fs::remove(tree.File("stderr"));
  return captured;
}

// A drive that cannot be bound to a directory is reported with the reason, and nothing
// is written through it: not into that directory, and not into the one it named before.
TEST(ConvertCommand, ADirectoryTheFileFunctionsRefuse) {
  constexpr platform::DosError kTooManyOpenFiles = 4;
  const std::string refused = "cannot be reached: the file functions refused it (DOS error 4)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int bindsBefore;  // drives bound before the one that is refused
    int exitCode;
    std::string out, err;
    std::vector<std::string> written;  // the version 3 files afterwards
  };
  const Case cases[] = {
      // Binds: src on S:, dst on T:, src/sub on S:, dst/sub on T:.
      {"a target level", {"convert", "-r", "src", "dst"}, 3, 1,
       "A.LAB: Converted correctly.\nsub/B.LAB: Conversion failed. Error saving new file.\n"
       " 1 files converted.\n",
       "labelconv convert: dst/sub: " + refused + "\n", {"dst/A.LAB"}},
      {"a source level", {"convert", "-r", "src", "dst"}, 2, 1,
       "A.LAB: Converted correctly.\n 1 files converted.\n",
       "labelconv convert: src/sub: " + refused + "\n", {"dst/A.LAB"}},
      // Binds: src on S:, dst on T:.
      {"the target of one file", {"convert", "src/A.LAB", "dst"}, 1, 2, "",
       "labelconv convert: dst: " + refused + "\n", {}},
      {"the directory of one file", {"convert", "src/A.LAB", "dst"}, 0, 2, "",
       "labelconv convert: src/A.LAB: its directory " + refused + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree tree;
    tree.MakeDir("src");
    tree.MakeDir("src/sub");
    tree.MakeDir("dst");
    const std::string good = Version2Bytes(SampleVersion2(30, 3, 1, false));
    tree.Write("src/A.LAB", good);
    tree.Write("src/sub/B.LAB", good);
    test::FaultDosFiles files(test::HostFiles());
    files.Inject(test::Failing(DosFunction::substituteDrive, kTooManyOpenFiles).After(c.bindsBefore));
    const Captured run = RunCaptured(tree, files, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
      if (entry.is_regular_file() && entry.path().string().find("/src/") == std::string::npos) {
        written.push_back(fs::relative(entry.path(), tree.path()).string());
      }
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(tree.Read("src/A.LAB"), good);
    EXPECT_EQ(tree.Read("src/sub/B.LAB"), good);
  }
}

}  // namespace
