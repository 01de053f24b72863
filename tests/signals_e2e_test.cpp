// Signals delivered at a chosen system call (strace's signal injection: the signal
// arrives as the call returns, every time at the same point): in the dialogue while a
// file stands at its backup name, and in `convert` before its first file. Each run
// stops cleanly, leaves the files as they were and ends by the signal.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/program_run.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"

namespace {

std::string SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
  }
  return std::to_string(signalNumber);
}

struct DialogueCase {
  const char* name;
  int signalNumber;
  // The call at whose return the signal comes: the move of the old file to its backup
  // name, or the write of the new file (at its unnamed or temporary place).
  const char* call;
};

void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class DialogueSignal : public testing::TestWithParam<DialogueCase> {};

// In place with backups: the signal comes once the old file stands at its backup name.
// The new file is abandoned, the old one goes back to its name, and the program ends by
// the signal; the file's line says it was not converted.
TEST_P(DialogueSignal, WhileAFileStandsAtItsBackupNamePutsItBack) {
  if (const std::string why = test::MissingForHeldRun(); !why.empty()) GTEST_SKIP() << why;
  const DialogueCase& c = GetParam();
  test::TempTree tree;
  tree.MakeDir("d");
  const std::string address = test::ExampleBytes("ADDRESS.LAB");
  const std::string badges = test::ExampleBytes("BADGES.LAB");
  tree.Write("d/ADDRESS.LAB", address);
  tree.Write("d/BADGES.LAB", badges);

  test::HeldRun held;
  held.hold = std::string(c.call) + ":signal=" + SignalName(c.signalNumber).substr(3) + ":when=1";
  bool acted = false;
  const test::ProgramRun run = test::RunHeld({}, tree.path(), " d\nd\ny\nA..", held, acted);

  EXPECT_EQ(run.signal, c.signalNumber) << "exit " << run.exitCode << "\n" << run.out << run.err;
  EXPECT_EQ(tree.Names("d"), (std::vector<std::string>{"ADDRESS.LAB", "BADGES.LAB"}))
      << "a backup or a temporary is left, or the old file is missing";
  EXPECT_TRUE(tree.Read("d/ADDRESS.LAB") == address) << "ADDRESS.LAB is not the old file whole";
  EXPECT_TRUE(tree.Read("d/BADGES.LAB") == badges) << "the run went on past the signal";
  EXPECT_EQ(test::FinalStatus(run.out, "ADDRESS.LAB"), "Not converted.") << run.out;
  EXPECT_EQ(run.out.find("files converted."), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, DialogueSignal,
    testing::Values(DialogueCase{"SigtermAfterTheBackup", SIGTERM, "renameat2"},
                    DialogueCase{"SighupAfterTheBackup", SIGHUP, "renameat2"},
                    DialogueCase{"SigintAfterTheBackup", SIGINT, "renameat2"},
                    DialogueCase{"SigtermDuringTheWrite", SIGTERM, "writev"},
                    DialogueCase{"SighupDuringTheWrite", SIGHUP, "writev"}),
    [](const testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

// The signal comes at the first look at SOURCE, before any file is touched: the
// handlers are in place by then, so the run reports its summary and ends by the signal.
TEST(ConvertSignal, BeforeTheFirstFileStillEndsWithTheSummary) {
  if (const std::string why = test::MissingForHeldRun(); !why.empty()) GTEST_SKIP() << why;
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(SignalName(signalNumber));
    test::TempTree tree;
    tree.MakeDir("d");
    const std::string address = test::ExampleBytes("ADDRESS.LAB");
    tree.Write("d/ADDRESS.LAB", address);

    test::HeldRun held;
    held.hold = "%stat,%fstat:signal=" + SignalName(signalNumber).substr(3) + ":when=1";
    held.path = tree.File("d");
    bool acted = false;
    const test::ProgramRun run =
        test::RunHeld({"convert", tree.File("d")}, tree.path(), "", held, acted);

    EXPECT_EQ(run.signal, signalNumber) << "exit " << run.exitCode << "\n" << run.err;
    EXPECT_EQ(run.out, " 0 files converted.\n");
    EXPECT_EQ(tree.Names("d"), std::vector<std::string>{"ADDRESS.LAB"});
    EXPECT_TRUE(tree.Read("d/ADDRESS.LAB") == address);
  }
}

}  // namespace
