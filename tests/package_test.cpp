// The Debian package that `make deb` writes, made by CPack from this build tree: the
// files it holds and their modes, what lintian says of it, and that dpkg installs every
// file and takes every file away again. dpkg works on a directory of the test's own
// (--instdir, --admindir), so the machine's own packages are never touched and no root
// is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/shell.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = LABELCONV_SOURCE_DIR;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Where a program is on the PATH; empty when it is not there.
std::string Tool(const std::string& name) {
  return Trimmed(test::RunShell("command -v " + test::ShellQuote(name)));
}

// The files of an installation under /usr: its path, and whether it is run.
std::map<std::string, bool> ExpectedFiles() {
  std::map<std::string, bool> files = {
      {"/usr/bin/labelconv", true},
      {"/usr/share/man/man1/labelconv.1.gz", false},
      {"/usr/share/bash-completion/completions/labelconv", false},
      {"/usr/share/doc/labelconv/copyright", false},
      {"/usr/share/doc/labelconv/changelog.gz", false},
      {"/usr/share/doc/labelconv/README.md.gz", false},
  };
  for (const auto& entry : fs::directory_iterator(LABELCONV_SOURCE_DIR "/docs")) {
    if (entry.path().extension() == ".md") {
      files["/usr/share/doc/labelconv/docs/" + entry.path().filename().string() + ".gz"] = false;
    }
  }
  for (const auto& entry : fs::directory_iterator(LABELCONV_EXAMPLES)) {
    if (entry.path().extension() == ".LAB") {
      files["/usr/share/doc/labelconv/examples/" + entry.path().filename().string()] = false;
    }
  }
  return files;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps"}) {
      if (Tool(tool).empty()) GTEST_SKIP() << tool << " is missing (packages cmake, dpkg, dpkg-dev)";
    }
    // cpack installs this build tree into a directory of its own and packs that.
    const auto made = test::RunProgram(
        Tool("cpack"), {"--config", LABELCONV_BUILD_DIR "/CPackConfig.cmake", "-B", tree_.File("out")},
        tree_.path(), "");
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string version = Trimmed(test::RunShell(
        test::ShellQuote(test::LabelconvBinary()) + " --version | sed 's/^labelconv //'"));
    const std::string arch = Trimmed(test::RunShell("dpkg --print-architecture"));
    ASSERT_FALSE(version.empty());
    ASSERT_FALSE(arch.empty());
    // The name `make deb` gives: labelconv_VERSION_ARCH.deb, the version --version shows.
    deb_ = tree_.File("out/labelconv_" + version + "_" + arch + ".deb");
    ASSERT_TRUE(fs::exists(deb_)) << "no " << deb_ << "\n" << made.out;
    version_ = version;
  }

  test::TempTree tree_;
  std::string deb_;
  std::string version_;
};

TEST_F(Package, HoldsTheProgramItsManualPageCompletionAndExamples) {
  const auto listing = test::RunProgram(Tool("dpkg-deb"), {"--contents", deb_}, tree_.path(), "");
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  // "-rwxr-xr-x root/root 495088 2026-12-30 19:52 ./usr/bin/labelconv"
  std::map<std::string, bool> found;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    SCOPED_TRACE(line);
    EXPECT_EQ(owner, "root/root");
    ASSERT_EQ(path.rfind("./usr/", 0), 0u) << "outside /usr";
    if (mode[0] == 'd') {
      EXPECT_EQ(mode, "drwxr-xr-x");
      continue;
    }
    ASSERT_EQ(mode[0], '-') << "only directories and regular files";
    const bool run = mode == "-rwxr-xr-x";
    EXPECT_TRUE(run || mode == "-rw-r--r--");
    found[path.substr(1)] = run;
  }
  EXPECT_EQ(found, ExpectedFiles());

  const auto field = [&](const std::string& name) {
    return Trimmed(test::RunProgram(Tool("dpkg-deb"), {"--field", deb_, name}, tree_.path(), "").out);
  };
  EXPECT_EQ(field("Package"), "labelconv");
  EXPECT_EQ(field("Version"), version_);
  // Read off the program by dpkg-shlibdeps: at least the C library and terminfo's.
  EXPECT_NE(field("Depends").find("libc6"), std::string::npos) << field("Depends");
  EXPECT_NE(field("Depends").find("libtinfo"), std::string::npos) << field("Depends");
}

TEST_F(Package, LintianFindsNoError) {
  if (Tool("lintian").empty()) GTEST_SKIP() << "lintian is missing";
  const auto run = test::RunProgram(Tool("lintian"), {"--fail-on", "error", deb_}, tree_.path(), "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("E: "), std::string::npos) << run.out;
}

TEST_F(Package, DpkgInstallsEveryFileAndRemovesEveryFile) {
  const std::string root = tree_.File("root");
  const std::string admin = tree_.File("admin");
  for (const char* dir : {"root", "admin", "admin/updates", "admin/info", "admin/triggers"}) {
    tree_.MakeDir(dir);
  }
  tree_.Write("admin/status", "");
  // The machine's libraries are not packages of this empty database: depends are forced.
  const std::vector<std::string> dpkg = {"--admindir=" + admin, "--instdir=" + root,
                                         "--force-not-root", "--force-depends", "--log=/dev/null"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), dpkg.begin(), dpkg.end());
    return args;
  };

  const auto installed = test::RunProgram(Tool("dpkg"), with({"--install", deb_}), tree_.path(), "");
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const auto expected = ExpectedFiles();
  for (const auto& [path, run] : expected) EXPECT_TRUE(fs::is_regular_file(root + path)) << path;
  const auto listed = test::RunProgram(Tool("dpkg"), with({"--listfiles", "labelconv"}), tree_.path(), "");
  for (const auto& [path, run] : expected) {
    EXPECT_NE(listed.out.find(path + "\n"), std::string::npos) << path << " not in dpkg -L";
  }
  // What was installed is what the tree holds, and the program runs.
  const auto program = test::RunProgram(root + "/usr/bin/labelconv", {"--version"}, tree_.path(), "");
  EXPECT_EQ(program.out, "labelconv " + version_ + "\n");
  EXPECT_EQ(test::RunShell("gzip -dc " + test::ShellQuote(root + "/usr/share/man/man1/labelconv.1.gz")),
            test::ReadFileText(kSource + "/labelconv.1"));
  EXPECT_EQ(test::ReadFileText(root + "/usr/share/bash-completion/completions/labelconv"),
            test::ReadFileText(kSource + "/completion/labelconv.bash"));

  // bash-completion finds the completion where the package put it, by the command's name.
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (fs::exists(loader) && fs::exists("/bin/bash")) {
    const auto loaded = test::RunProgram(
        "/bin/bash",
        {"-c", "source " + loader + " && XDG_DATA_DIRS=\"$0\" __load_completion labelconv && complete -p labelconv",
         root + "/usr/share"},
        tree_.path(), "");
    EXPECT_EQ(loaded.out, "complete -F _labelconv labelconv\n") << loaded.err;
  }

  const auto removed = test::RunProgram(Tool("dpkg"), with({"--remove", "labelconv"}), tree_.path(), "");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<std::string>{}) << "dpkg -r left files or directories behind";
}

}  // namespace
