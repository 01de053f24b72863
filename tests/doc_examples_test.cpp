// The examples of the README and of the manual page, run as they are printed. An example
// is a run of lines whose first starts with "$ ": the lines that start so are commands,
// the others the output they must print (standard output and error together). The
// README's examples are its ```console blocks; the manual page's are read from the page
// as groff renders it, so that what troff makes of a backslash is what is run.
//
// Each document's examples are typed in order into one bash, as a reader follows them
// top to bottom: the README's in a directory that stands for the source tree (a copy of
// examples/, with build/labelconv), which they must leave as it was; the manual page's
// in an empty directory, taking the examples from where the package installs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The line that the shell prints after the example numbered `index`.
std::string Marker(std::size_t index) {
  return "<<<end of example " + std::to_string(index) + ">>>\n";
}

// Types the examples into one bash in `tree` with `labelconv` on the PATH, each
// command as printed but for the replacements (text, then what it becomes); returns
// what each printed, or less when the shell stopped early.
std::vector<std::string> RunInOneShell(const test::TempTree& tree, const std::vector<Example>& examples,
                                       const std::vector<std::pair<std::string, std::string>>& replacements) {
  tree.MakeDir("bin");
  fs::create_symlink(fs::absolute(test::LabelconvBinary()), tree.File("bin/labelconv"));
  std::string script = "exec 2>&1\nPATH=\"" + tree.File("bin") + ":$PATH\"\nexport PATH\n";
  for (std::size_t i = 0; i < examples.size(); ++i) {
    for (std::string command : examples[i].commands) {
      for (const auto& [text, replacement] : replacements) {
        for (std::size_t at; (at = command.find(text)) != std::string::npos;) {
          command.replace(at, text.size(), replacement);
        }
      }
      script += command + "\n";
    }
    script += "printf '%s' '" + Marker(i) + "'\n";
  }
  const auto run = test::RunProgram("/bin/bash", {"-c", script}, tree.path(), "");
  std::vector<std::string> printed;
  std::size_t from = 0;
  for (std::size_t i = 0; i < examples.size(); ++i) {
    const std::size_t at = run.out.find(Marker(i), from);
    if (at == std::string::npos) {
      printed.push_back(run.out.substr(from));
      break;
    }
    printed.push_back(run.out.substr(from, at - from));
    from = at + Marker(i).size();
  }
  return printed;
}

void ExpectPrinted(const std::vector<Example>& examples, const std::vector<std::string>& printed) {
  for (std::size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(examples[i].where);
    ASSERT_FALSE(examples[i].commands.empty());
    ASSERT_LT(i, printed.size()) << "the shell stopped before this example";
    EXPECT_EQ(printed[i], examples[i].output);
  }
}

// The files of a directory, by name, with their bytes.
std::map<std::string, std::string> Files(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

const std::string kSource = LABELCONV_SOURCE_DIR;
// Where the package installs the example files; the page's examples take them from there.
const std::string kInstalledExamples = "/usr/share/doc/labelconv/examples";

TEST(DocExamples, ReadmeTypedInOrder) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "bash is missing";
  const auto examples = ReadmeExamples(kSource + "/README.md");
  // Converting from a script (both ways), the convert command, show, redirected input.
  ASSERT_GE(examples.size(), 6u) << "the README's examples were not found";
  // The source tree as the reader has it: examples/, and the program in build/.
  test::TempTree tree;
  fs::copy(LABELCONV_EXAMPLES, tree.File("examples"));
  tree.MakeDir("build");
  fs::create_symlink(fs::absolute(test::LabelconvBinary()), tree.File("build/labelconv"));
  ExpectPrinted(examples, RunInOneShell(tree, examples, {}));
  EXPECT_EQ(Files(tree.File("examples")), Files(LABELCONV_EXAMPLES))
      << "the README's examples change the tracked examples/";
}

TEST(DocExamples, ManualPageTypedInOrder) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "bash is missing";
  const auto rendered = RenderManualPage(kSource + "/labelconv.1");
  if (!rendered) GTEST_SKIP() << "groff cannot render the manual page on this machine";
  const auto examples = ManualPageExamples(*rendered);
  ASSERT_GE(examples.size(), 4u) << "the manual page's examples were not found:\n" << *rendered;
  test::TempTree tree;
  ExpectPrinted(examples, RunInOneShell(tree, examples, {{kInstalledExamples, LABELCONV_EXAMPLES}}));
}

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
