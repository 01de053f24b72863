// `labelconv show` run as the real program, its output into a pipe: the views one under
// the other, the CSV, the messages and every exit status.
#include <gtest/gtest.h>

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
  test::ProgramRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"show"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram(test::LabelconvBinary(), all, tree_.path(), "");
  }
  test::TempTree tree_;
};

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
       "labelconv show: NONE.LAB: Error loading ver 2.xx file.\n"},
      {"options after the files", {"BADGES.LAB", "--csv"}, 0, "File,Label,Line 1,Line 2,Line 3\r\n", ""},
      {"-- ends the options", {"--", "--csv"}, 1, "",
       "labelconv show: --csv: Error loading ver 2.xx file.\n"},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProgramRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
  }
}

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
  ASSERT_GE(run.out.size(), labels.size());
  EXPECT_EQ(run.out.substr(run.out.size() - labels.size()), labels);
}

TEST_F(ShowEndToEnd, CsvIntoAPipe) {
  const test::ProgramRun run = Run({"--csv", "SHIPPING.LAB"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "File,Label,Line 1,Line 2,Line 3,Line 4\r\n"
            "SHIPPING.LAB,1,Brackwater Library,\"1 Market Square, Brackwater\",Books (24),11 kg\r\n"
            "SHIPPING.LAB,2,Harbour Clinic,\"5 Quay Lane, Port Ellis\",Supplies,3 kg\r\n");
}

}  // namespace
