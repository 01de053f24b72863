// The bash completion (completion/labelconv.bash), sourced into bash beside
// bash-completion's own functions and asked as bash asks it: what it offers for a
// command line typed so far, in a directory of the test's own. The options offered are
// exactly those the program's --help texts show.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

const std::string kBashCompletion = "/usr/share/bash-completion/bash_completion";
const std::string kCompletion = LABELCONV_SOURCE_DIR "/completion/labelconv.bash";

using Replies = std::set<std::string>;

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is missing: no " << kBashCompletion;
    MakeTree();
  }

  void MakeTree() {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "bash is missing";
    tree_.MakeDir("examples");
    tree_.MakeDir("out");
    for (const char* name : {"examples/ADDRESS.LAB", "examples/BADGES.LAB", "extra.LAB"}) {
      tree_.Write(name, "");
    }
  }

  // What the completion offers for `line`, the words typed so far (blanks between them;
  // a blank at the end starts a new, empty word).
  Replies Complete(const std::string& line) {
    const std::string script =
        (withBashCompletion_ ? "source " + kBashCompletion + " || exit 3\n" : std::string()) +
        "source " + kCompletion + " || exit 3\n"
        "COMP_LINE=$1; COMP_POINT=${#1}\n"
        "read -ra COMP_WORDS <<<\"$1\"\n"
        "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "COMPREPLY=()\n"
        "_labelconv labelconv \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const auto run = test::RunProgram("/bin/bash", {"-c", script, "complete", line}, tree_.path(), "");
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.err;
    Replies replies;
    std::istringstream lines(run.out);
    for (std::string reply; std::getline(lines, reply);) {
      if (!reply.empty()) replies.insert(reply);
    }
    return replies;
  }

  test::TempTree tree_;
  bool withBashCompletion_ = true;
};

// The completion sourced into a shell that has not loaded bash-completion (root's may
// not, nor `bash --norc`): bash's own words and file names serve.
class CompletionAlone : public Completion {
 protected:
  void SetUp() override {
    withBashCompletion_ = false;
    MakeTree();
  }
};

// The options a --help text lists: "  -n, --dry-run    load ..." gives -n and --dry-run.
Replies HelpOptions(const std::vector<std::string>& command) {
  std::vector<std::string> args = command;
  args.push_back("--help");
  const auto help = test::RunProgram(test::LabelconvBinary(), args, ".", "");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  Replies options;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
      if (word.back() == ',') word.pop_back();
      options.insert(word.substr(0, word.find('=')));
    }
  }
  return options;
}

TEST_F(Completion, OffersTheCommandsAndTheProgramsOptions) {
  const struct {
    const char* line;
    Replies replies;
  } cases[] = {
      {"labelconv ", {"convert", "show"}},
      {"labelconv s", {"show"}},
      {"labelconv --", {"--help", "--version"}},
      {"labelconv --version ", {}},
      {"labelconv --help ", {}},
      {"labelconv show --", {"--csv", "--help"}},
      {"labelconv convert --help ", {}},
      {"labelconv convert --no-", {"--no-backup", "--no-progress"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.replies) << "for '" << c.line << "'";
}

// Both ways: every option --help shows is offered, and nothing is offered that --help
// does not show (an option the program does not have would end the run with a usage
// error).
TEST_F(Completion, OffersTheOptionsTheHelpTextsShowAndNoOthers) {
  const struct {
    std::vector<std::string> command;
    const char* line;
  } cases[] = {
      {{}, "labelconv -"},
      {{"convert"}, "labelconv convert -"},
      {{"show"}, "labelconv show -"},
  };
  for (const auto& c : cases) {
    const Replies offered = Complete(c.line);
    const Replies options = HelpOptions(c.command);
    ASSERT_FALSE(options.empty()) << c.line;
    for (const std::string& option : options) {
      EXPECT_EQ(offered.count(option), 1u) << option << " is not offered for '" << c.line << "'";
    }
    for (const std::string& option : offered) {
      EXPECT_EQ(options.count(option), 1u)
          << option << " is offered for '" << c.line << "' but --help does not show it";
    }
  }
}

TEST_F(Completion, OffersFileAndDirectoryNamesWhereACommandTakesThem) {
  const struct {
    const char* line;
    Replies replies;
  } cases[] = {
      // SOURCE: a directory or one file.
      {"labelconv convert e", {"examples", "extra.LAB"}},
      {"labelconv convert -r examples/B", {"examples/BADGES.LAB"}},
      // TARGET, after SOURCE; nothing after TARGET.
      {"labelconv convert examples o", {"out"}},
      {"labelconv convert examples out ", {}},
      // The number after -j is no operand.
      {"labelconv convert -j 2 examples o", {"out"}},
      {"labelconv convert -- -x o", {"out"}},
      // show takes any number of files.
      {"labelconv show examples/ADDRESS.LAB examples/B", {"examples/BADGES.LAB"}},
      {"labelconv show --csv ex", {"examples", "extra.LAB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.replies) << "for '" << c.line << "'";
}

TEST_F(CompletionAlone, OffersCommandsOptionsAndFileNames) {
  const struct {
    const char* line;
    Replies replies;
  } cases[] = {
      {"labelconv ", {"convert", "show"}},
      {"labelconv convert --q", {"--quiet"}},
      {"labelconv convert e", {"examples", "extra.LAB"}},
      {"labelconv convert examples o", {"out"}},
      {"labelconv convert examples out ", {}},
      {"labelconv show examples/B", {"examples/BADGES.LAB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.line), c.replies) << "for '" << c.line << "'";
}

TEST_F(Completion, OffersJobCountsAfterJobs) {
  for (const char* line : {"labelconv convert -j ", "labelconv convert --jobs "}) {
    const Replies replies = Complete(line);
    EXPECT_EQ(replies.count("1"), 1u) << line;
    for (const std::string& reply : replies) {
      EXPECT_EQ(reply.find_first_not_of("0123456789"), std::string::npos) << line << ": " << reply;
    }
  }
}

}  // namespace
