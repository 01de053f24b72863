// `labelconv show` run as the real program, its output into a pipe: the views one under
// the other, the CSV, the messages and every exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/examples.h"

namespace {

class ShowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] : ExampleFiles()) tree_.Write(name, bytes);
  }
  test::ProgramRun Run(const std::vector<std::string>& args, const test::RunOptions& options = {}) {
    std::vector<std::string> all = {"show"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram(test::LabelconvBinary(), all, tree_.path(), "", options);
  }
  test::TempTree tree_;
};

// One table for three exit statuses: 0 when every file was shown or help was asked for, 1 when
// some file failed though the others are still shown, 2 for a wrong command line, with nothing on
// standard output. Messages are compared whole, output by its start.
TEST_F(ShowEndToEnd, ExitStatusAndMessages) {
  const std::string seeHelp = " (see labelconv show --help)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string outStart;  // what standard output begins with
    std::string err;
  };
  const Case cases[] = {
      {"every file shown", {"BADGES.LAB", "SHIPPING.LAB"}, 0, "File:             BADGES.LAB\n", ""},
      {"an invalid file among good ones", {"BROKEN.LAB", "BADGES.LAB"}, 1,
       "File:             BADGES.LAB\n", "labelconv show: BROKEN.LAB: Invalid Version 2.xx label file.\n"},
      {"a missing file", {"--csv", "NONE.LAB"}, 1, "File,Label\r\n",
       "labelconv show: NONE.LAB: No such file or directory\n"},
      {"options after the files", {"BADGES.LAB", "--csv"}, 0, "File,Label,Name,Role,Day\r\n", ""},
      {"-- ends the options", {"--", "--csv"}, 1, "",
       "labelconv show: --csv: No such file or directory\n"},
      {"help", {"--help"}, 0, "Usage: labelconv show [--csv] FILE...\n", ""},
      {"help, short", {"-h", "BADGES.LAB"}, 0, "Usage: labelconv show [--csv] FILE...\n", ""},
      {"no file", {}, 2, "", "labelconv show: no FILE given" + seeHelp},
      {"only options", {"--csv"}, 2, "", "labelconv show: no FILE given" + seeHelp},
      {"unknown long option", {"--tsv", "BADGES.LAB"}, 2, "",
       "labelconv show: unknown option '--tsv'" + seeHelp},
      {"unknown short option", {"-x", "BADGES.LAB"}, 2, "",
       "labelconv show: unknown option '-x'" + seeHelp},
      {"an option that takes nothing", {"--csv=yes", "BADGES.LAB"}, 2, "",
       "labelconv show: option '--csv' takes no argument" + seeHelp},
      {"a pipe", {"/dev/stdin", "BADGES.LAB"}, 1, "File:             BADGES.LAB\n",
       "labelconv show: /dev/stdin: not a regular file\n"},
      {"a directory", {"sub"}, 1, "", "labelconv show: sub: not a regular file\n"},
      {"a missing directory", {"none/BADGES.LAB"}, 1, "",
       "labelconv show: none/BADGES.LAB: No such file or directory\n"},
      {"a name with control characters", {"--csv", "x\x1b[31m\r\n.LAB"}, 0,
       "File,Label,Name,Role,Day\r\nx?[31m??.LAB,1,Ada Quill,Speaker,Tuesday\r\n", ""},
      {"a name that is no UTF-8", {"x\x1b]0;\x9b.LAB"}, 1, "",
       "labelconv show: x?]0;?.LAB: the name has no code page 437 spelling\n"},
  };
  tree_.MakeDir("sub");
  tree_.Write("x\x1b[31m\r\n.LAB", tree_.Read("BADGES.LAB"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProgramRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    // With an empty outStart the comparison above sets "" against "" and passes whatever was
    // printed, so silence has to be checked by itself.
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
  }
}

// A directory that may be searched but not read reaches the files named in it; one
// that cannot be opened at all is reported with the system's reason. Root may open
// anything, so the program runs as nobody, who owns the tree.
TEST_F(ShowEndToEnd, DirectoriesThatMayNotBeRead) {
  // Of the closed branch only the outer directory loses its permissions; closed/sub and its file
  // keep theirs, so the refusal comes from the directory above them.
  tree_.MakeDir("search");
  tree_.MakeDir("closed");
  tree_.MakeDir("closed/sub");
  tree_.Write("search/A.LAB", tree_.Read("BADGES.LAB"));
  tree_.Write("closed/sub/A.LAB", tree_.Read("BADGES.LAB"));
  constexpr unsigned kNobody = 65534;
  // Giving files away takes root. Anyone else already owns the tree and is bound by its modes. The
  // tree's top is changed separately because the iterator yields only what lies below it.
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(tree_.path().c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }
  // The modes come last: with them set, an ordinary user could no longer create the two A.LAB
  // files.
  ASSERT_EQ(chmod(tree_.File("search").c_str(), 0111), 0);
  ASSERT_EQ(chmod(tree_.File("closed").c_str(), 0), 0);
  test::RunOptions asNobody;
  asNobody.user = kNobody;
  const test::ProgramRun run = Run({"search/A.LAB", "closed/sub/A.LAB"}, asNobody);
  // Opened again before the checks, since an ordinary user could not empty directories with the
  // modes above.
  chmod(tree_.File("search").c_str(), 0755);
  chmod(tree_.File("closed").c_str(), 0755);
  EXPECT_EQ(run.exitCode, 1);
  // 31 is the whole first line: an 18 column heading, the 12 characters of search/A.LAB and the
  // newline.
  EXPECT_EQ(run.out.substr(0, 31), "File:             search/A.LAB\n");
  EXPECT_EQ(run.err, "labelconv show: closed/sub/A.LAB: Permission denied\n");
}

// A pipe has no width, so each label stands in a block of its own. Only the end of the output is
// compared; what comes before the settings is left open. Label lines keep their trailing blanks,
// here up to 35 characters.
TEST_F(ShowEndToEnd, IntoAPipeOneUnderTheOther) {
  const test::ProgramRun run = Run({"SHIPPING.LAB"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string labels =
      "Settings:         the defaults\n"
      "\n"
      "Label 1\n"
      "Brackwater Library                 \n"
      "1 Market Square, Brackwater        \n"
      "Books (24)                         \n"
      "11 kg                              \n"
      "\n"
      "Label 2\n"
      "Harbour Clinic                     \n"
      "5 Quay Lane, Port Ellis            \n"
      "Supplies                           \n"
      "3 kg                               \n"
      "\n";
  // Without this a shorter output would make the subtraction below wrap around and substr throw.
  ASSERT_GE(run.out.size(), labels.size());
  EXPECT_EQ(run.out.substr(run.out.size() - labels.size()), labels);
}

// File names are the host's spelling whatever the locale: under LANG=C, as under a
// UTF-8 locale, convert prints a UTF-8 name as it is and show --csv fills the File
// column with it; the labels' text (code page 437) is UTF-8 in the CSV either way.
TEST_F(ShowEndToEnd, NamesAreTheHostsSpellingWhateverTheLocale) {
  tree_.MakeDir("old");
  tree_.MakeDir("new");
  tree_.Write("old/M\u00DCLLER.LAB", tree_.Read("ADDRESS.LAB"));
  tree_.Write("\u00C9tiquettes.LAB", tree_.Read("BADGES.LAB"));
  // Goes through env instead of Run, because the program needs a locale of its own. LC_ALL
  // outranks LANG and the other LC_ variables, so the locale of whoever runs the tests has no say.
  const auto under = [&](const std::string& locale, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"LC_ALL=" + locale, test::LabelconvBinary()};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram("/usr/bin/env", all, tree_.path(), "");
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;  // what it begins with
    std::string err;
  };
  const Case cases[] = {
      {{"convert", "-n", "old", "new"},
       "M\u00DCLLER.LAB: Would be converted.\n 1 files would be converted.\n", ""},
      {{"show", "--csv", "\u00C9tiquettes.LAB"},
       "File,Label,Name,Role,Day\r\n\u00C9tiquettes.LAB,1,Ada Quill,Speaker,Tuesday\r\n", ""},
      {{"show", "\u00C9tiquettes.LAB"}, "File:             \u00C9tiquettes.LAB\n", ""},
      {{"show", "old/M\u00DCLLER.LAB", "M\u00DCLLER.LAB"}, "File:             old/M\u00DCLLER.LAB\n",
       "labelconv show: M\u00DCLLER.LAB: No such file or directory\n"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.args[0] + " " + c.args.back());
      const test::ProgramRun run = under(locale, c.args);
      EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
      EXPECT_EQ(run.err, c.err);
    }
  }
}

// Compared whole: rows end in CR LF, a field is quoted where it holds a comma, and the blanks that
// pad a line in the text view are gone.
TEST_F(ShowEndToEnd, CsvIntoAPipe) {
  const test::ProgramRun run = Run({"--csv", "SHIPPING.LAB"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "File,Label,To,Address,Contents,Weight\r\n"
            "SHIPPING.LAB,1,Brackwater Library,\"1 Market Square, Brackwater\",Books (24),11 kg\r\n"
            "SHIPPING.LAB,2,Harbour Clinic,\"5 Quay Lane, Port Ellis\",Supplies,3 kg\r\n");
}

}  // namespace
