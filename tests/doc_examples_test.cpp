// The examples of the README and of the manual page, run as they are printed. An example
// is a run of lines whose first starts with "$ ": the lines that start so are commands,
// the others the output they must print (standard output and error together). The
// README's examples are its ```console blocks; the manual page's are read from the page
// as groff renders it, so that what troff makes of a backslash is what is run. Each
// example runs in a fresh directory holding a copy of examples/, with `labelconv` (and
// ./build/labelconv) the binary under test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;  // file and line, for messages
  std::vector<std::string> commands;
  std::string output;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Adds one example line: a command, or output when it does not start with "$ ".
void Take(Example& example, const std::string& line) {
  if (line.rfind("$ ", 0) == 0) {
    example.commands.push_back(line.substr(2));
  } else {
    example.output += line + "\n";
  }
}

std::vector<Example> ReadmeExamples(const std::string& path) {
  std::vector<Example> examples;
  const auto lines = Lines(ReadFile(path));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```console") continue;
    Example example{"README.md:" + std::to_string(i + 1), {}, ""};
    for (++i; i < lines.size() && lines[i] != "```"; ++i) Take(example, lines[i]);
    examples.push_back(example);
  }
  return examples;
}

// The page as text, or nothing when groff cannot be run.
std::optional<std::string> RenderManualPage(const std::string& page) {
  const auto run = test::RunProgram("/bin/sh", {"-c", "groff -man -Tutf8 -P-cbou \"$0\"", page},
                                    ".", "");
  if (run.exitCode != 0 || run.out.empty()) return std::nullopt;
  return run.out;
}

std::vector<Example> ManualPageExamples(const std::string& rendered) {
  std::vector<Example> examples;
  const auto lines = Lines(rendered);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t indent = lines[i].find_first_not_of(' ');
    if (indent == std::string::npos || lines[i].compare(indent, 2, "$ ") != 0) continue;
    Example example{"labelconv.1 as rendered, line " + std::to_string(i + 1), {}, ""};
    // The example goes on while its lines keep its indentation; a blank line ends it.
    for (; i < lines.size() && lines[i].size() > indent &&
           lines[i].find_first_not_of(' ') >= indent;
         ++i) {
      Take(example, lines[i].substr(indent));
    }
    examples.push_back(example);
  }
  return examples;
}

// Runs an example in a fresh directory; returns what it printed.
std::string Run(const Example& example) {
  test::TempTree tree;
  fs::copy(LABELCONV_EXAMPLES, tree.File("examples"));
  tree.MakeDir("bin");
  tree.MakeDir("build");
  const std::string binary = fs::absolute(test::LabelconvBinary()).string();
  fs::create_symlink(binary, tree.File("bin/labelconv"));
  fs::create_symlink(binary, tree.File("build/labelconv"));
  std::string script = "exec 2>&1\nPATH=\"" + tree.File("bin") + ":$PATH\"\nexport PATH\n";
  for (const std::string& command : example.commands) script += command + "\n";
  const auto run = test::RunProgram("/bin/sh", {"-c", script}, tree.path(), "");
  return run.out;
}

void RunAll(const std::vector<Example>& examples) {
  for (const Example& example : examples) {
    SCOPED_TRACE(example.where);
    ASSERT_FALSE(example.commands.empty());
    EXPECT_EQ(Run(example), example.output);
  }
}

const std::string kSource = LABELCONV_SOURCE_DIR;

TEST(DocExamples, Readme) {
  const auto examples = ReadmeExamples(kSource + "/README.md");
  // Converting from a script (both ways), the convert command, redirected input.
  ASSERT_GE(examples.size(), 6u) << "the README's examples were not found";
  RunAll(examples);
}

TEST(DocExamples, ManualPage) {
  const auto rendered = RenderManualPage(kSource + "/labelconv.1");
  if (!rendered) GTEST_SKIP() << "groff cannot render the manual page on this machine";
  const auto examples = ManualPageExamples(*rendered);
  ASSERT_GE(examples.size(), 4u) << "the manual page's examples were not found:\n" << *rendered;
  RunAll(examples);
}

// Every option that `labelconv convert --help` shows is described in the manual page.
TEST(DocExamples, ManualPageDocumentsEveryOption) {
  const auto rendered = RenderManualPage(kSource + "/labelconv.1");
  if (!rendered) GTEST_SKIP() << "groff cannot render the manual page on this machine";
  test::TempTree tree;
  const auto help = test::RunProgram(test::LabelconvBinary(), {"convert", "--help"}, tree.path(), "");
  ASSERT_EQ(help.exitCode, 0);
  std::vector<std::string> options;
  for (const std::string& line : Lines(help.out)) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line[at] != '-') continue;
    options.push_back(line.substr(at, line.find("  ", at) - at));  // "-n, --dry-run"
  }
  ASSERT_GE(options.size(), 5u) << help.out;
  for (const std::string& option : options) {
    EXPECT_NE(rendered->find("\n       " + option), std::string::npos)
        << option << " has no paragraph of its own in the manual page";
  }
}

}  // namespace
