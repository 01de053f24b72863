// Files that vanish between the count and the listing: the whole dialogue in-process,
// with redirected input and output in memory, on the host's file functions, and files
// taken away just before the listing's search. The elements the listing does not fill
// stay 14 blanks; each is offered under an empty name and fails to load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "console/console_platform.h"
#include "driver/driver.h"
#include "files/file_services_setup.h"
#include "support/fake_dos_console.h"
#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

#include "support/program_run.h"

namespace {


// A status line as redirected output shows it: each rewrite is 60 blanks and the padded
// element again, then the message.
std::string Shown(const std::string& element, const std::vector<std::string>& messages) {
  std::string line;
  for (const auto& message : messages) line += std::string(60, ' ') + element + message;
  return line;
}

TEST(VanishingFiles, UnfilledElementsStayBlankAndFailToLoad) {
  test::TempTree tree;
  tree.MakeDir("old");
  tree.MakeDir("new");
  for (const char* name : {"A.LAB", "B.LAB", "C.LAB", "D.LAB"}) {
    tree.Write(std::string("old/") + name, Version2Bytes(SampleVersion2(30, 2, 1, false)));
  }
  test::FaultDosFiles files(test::HostFiles());
  // The first search counts the files, the second lists them.
  files.RunBefore(test::DosFunction::findFirst, 1, [&tree] {
    unlink(tree.File("old/B.LAB").c_str());
    unlink(tree.File("old/D.LAB").c_str());
  });
  test::FakeDosConsole system(" old\nnew\nA....");
  OpenConsoleOn({nullptr, nullptr, &system});

  int exitCode = -1;
  try {
    RunConversion(files);
  } catch (const test::ProgramExit& end) {
    exitCode = end.code;
  }
  UseDosFiles(test::HostFiles());

  EXPECT_EQ(exitCode, 0);
  const std::string a = "A.LAB         ", c = "C.LAB         ", none(14, ' ');
  const std::vector<std::string> converted = {"Loading...", "Saving...", "Converted correctly."};
  const std::vector<std::string> failed = {
      "Loading...", "Conversion failed. Error loading ver 2.xx file."};
  const std::vector<std::string> expected = {
      "Convert A.LAB? (Y/n/All) " + Shown(a, converted),
      Shown(c, converted),
      Shown(none, failed),
      Shown(none, failed),
      "",
      " 2 files converted.",
  };
  const auto lines = test::TranscriptLines(system.output);
  ASSERT_GE(lines.size(), expected.size()) << system.output;
  const std::vector<std::string> tail(lines.end() - static_cast<long>(expected.size()), lines.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tail[i], expected[i]) << "line " << i << " of the per-file part";
  }
  EXPECT_EQ(tree.Names("new"), (std::vector<std::string>{"A.LAB", "C.LAB"}));
}

}  // namespace
