/*
 * Checks the parameter store on one thread: lookups and key listing, keeping values in an attached
 * file, and what remains after a refused load or save. The file tests work in a temporary folder
 * of their own and compare three things after a call: the values in memory, the bytes of the file,
 * and the names left in the folder. To prove that something reached the disk, they read it back
 * through a second store rather than asking the one that wrote it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cbsingleton.h"
#include "iobase/zucparametermanagercore.h"
#include "settingstestsupport.h"

#if !defined(_WIN32)
#  include <unistd.h>
#endif

namespace {

using settingstest::CTempDirectory;

TEST(ParameterStore, GetReportsMissingKeysWithoutTouchingTheValue) {
  ZuCParameterManagerCore store;
  // Preloaded with a value of another type, so a failed lookup that cleared or overwrote the
  // output would show.
  CbVariant value(CStringW(L"caller's"));
  EXPECT_FALSE(store.GetParameterValue(L"TalvorServerIpAddress", value));
  EXPECT_EQ(value, CbVariant(CStringW(L"caller's")));

  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0x0A000001})));
  // Setting an existing key replaces its value: the lookup below finds 0x0A000002, and the key is
  // listed once.
  ASSERT_TRUE(store.SetParameterValue(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0x0A000002})));
  ASSERT_TRUE(store.SetParameterValue(L"A", CbVariant(true)));
  EXPECT_TRUE(store.GetParameterValue(L"TalvorServerIpAddress", value));
  EXPECT_EQ(value, CbVariant(std::uint32_t{0x0A000002}));
  EXPECT_FALSE(store.GetParameterValue(L"talvorserveripaddress", value)) << "keys are compared exactly";
  // "A" was added last but is listed first, so the list is in key order, not in order of
  // insertion.
  EXPECT_EQ(store.GetKeys(), (std::vector<CStringW>{L"A", L"TalvorServerIpAddress"}));

  EXPECT_TRUE(store.RemoveParameter(L"A"));
  EXPECT_FALSE(store.RemoveParameter(L"A"));
  EXPECT_TRUE(store.Clear());
  EXPECT_TRUE(store.GetKeys().empty());
}

TEST(ParameterStore, TheSingletonIsOneObject) {
  ZuCParameterManagerCore& first = CbSingleton<ZuCParameterManagerCore>::GetInstance();
  EXPECT_EQ(&first, &CbSingleton<ZuCParameterManagerCore>::GetInstance());
}

TEST(ParameterStore, AnAttachedFileKeepsAWrittenBackValueAcrossARestart) {
  CTempDirectory directory;
  const CStringW path = directory.WideFile("settings.txt");
  {
    ZuCParameterManagerCore store;
    store.AttachFile(path);  // missing: an empty store
    EXPECT_TRUE(store.GetKeys().empty());
    EXPECT_EQ(store.GetAttachedFile(), path);
    ASSERT_TRUE(store.SetParameterValue(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0xC0A80001})));
  }
  // A second object starts with no values in memory, so whatever it finds must have come from the
  // file.
  ZuCParameterManagerCore restarted;
  restarted.AttachFile(path);
  CbVariant value;
  ASSERT_TRUE(restarted.GetParameterValue(L"TalvorServerIpAddress", value));
  EXPECT_EQ(value, CbVariant(std::uint32_t{0xC0A80001}));

  // Detaching ends the saving but keeps the store usable: the next set still succeeds, in memory
  // alone.
  restarted.DetachFile();
  ASSERT_TRUE(restarted.SetParameterValue(L"unsaved", CbVariant(true)));
  ZuCParameterManagerCore again;
  again.LoadFromFile(path);
  EXPECT_FALSE(again.GetParameterValue(L"unsaved", value)) << "a detached store writes nothing";
}

TEST(ParameterStore, AttachingAMalformedFileChangesNothing) {
  CTempDirectory directory;
  ZuCParameterManagerCore store;
  store.AttachFile(directory.WideFile("good.txt"));
  ASSERT_TRUE(store.SetParameterValue(L"a", CbVariant(true)));
  // The first line is well formed and would turn "a" to false; the second lacks a value. A loader
  // that applied lines as it read them would leave "a" false, so the true checked below shows that
  // nothing was applied.
  settingstest::WriteBytes(directory.File("bad.txt"), "a = bool:false\nb = uint32\n");
  EXPECT_THROW(store.AttachFile(directory.WideFile("bad.txt")), ZuCParameterFileException);
  EXPECT_EQ(store.GetAttachedFile(), directory.WideFile("good.txt"));
  CbVariant value;
  ASSERT_TRUE(store.GetParameterValue(L"a", value));
  EXPECT_EQ(value, CbVariant(true));
  EXPECT_EQ(settingstest::ReadBytes(directory.File("bad.txt")), "a = bool:false\nb = uint32\n");
}

// A save that fails leaves the old file whole, removes its new file, and keeps
// the memory as it was before the change.
TEST(ParameterStore, AFailingSaveKeepsTheOldFileAndTheOldValues) {
  CTempDirectory directory;
  const auto file = directory.File("settings.txt");
  settingstest::WriteBytes(file, "# Settings of the host\n");
  ZuCParameterManagerCore store;
  store.AttachFile(directory.WideFile("settings.txt"));
  ASSERT_TRUE(store.SetParameterValue(L"port", CbVariant(std::uint32_t{8080})));
  ASSERT_TRUE(store.SetParameterValue(L"mode", CbVariant(true)));
  // Taken before the blocker exists, because on Windows the blocker holds the file open without
  // sharing and a read would fail.
  const std::string before = settingstest::ReadBytes(file);
  {
    settingstest::CSaveBlocker blocker(file);
    // The four calls cover replacing, adding, removing and clearing. Each has to undo its own
    // change in memory: afterwards "port" is still 8080, "mode" is still there and "added" is not.
    EXPECT_FALSE(store.SetParameterValue(L"port", CbVariant(std::uint32_t{9090})));
    EXPECT_FALSE(store.SetParameterValue(L"added", CbVariant(std::uint32_t{1})));
    EXPECT_FALSE(store.RemoveParameter(L"mode"));
    EXPECT_FALSE(store.Clear());
    try {
      store.SaveToFile(directory.WideFile("settings.txt"));
      ADD_FAILURE() << "the save went through";
    } catch (const ZuCParameterFileException& e) {
      EXPECT_EQ(e.GetSettingsLine(), 0u);
      EXPECT_FALSE(e.GetReason().IsEmpty());
    }
  }
  // Read only after the inner block has ended, when the blocker has released the file or restored
  // the size limit.
  EXPECT_EQ(settingstest::ReadBytes(file), before);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"settings.txt"}) << "a new file was left behind";
  CbVariant value;
  ASSERT_TRUE(store.GetParameterValue(L"port", value));
  EXPECT_EQ(value, CbVariant(std::uint32_t{8080}));
  EXPECT_EQ(store.GetKeys(), (std::vector<CStringW>{L"mode", L"port"}));

  // With the blocker gone the same change goes through, so a failed save does not leave the store
  // stuck.
  ASSERT_TRUE(store.SetParameterValue(L"port", CbVariant(std::uint32_t{9090})));
  ZuCParameterManagerCore reloaded;
  reloaded.LoadFromFile(directory.WideFile("settings.txt"));
  ASSERT_TRUE(reloaded.GetParameterValue(L"port", value));
  EXPECT_EQ(value, CbVariant(std::uint32_t{9090}));
}

TEST(ParameterStore, SavingOverAFolderFailsAndLeavesItAlone) {
  CTempDirectory directory;
  std::filesystem::create_directory(directory.File("folder"));
  // The folder is given content so that replacing or emptying it would be noticed.
  settingstest::WriteBytes(directory.File("folder") / "inside", "x");
  ZuCParameterManagerCore store;
  ASSERT_TRUE(store.SetParameterValue(L"a", CbVariant(true)));
  EXPECT_THROW(store.SaveToFile(directory.WideFile("folder")), ZuCParameterFileException);
  EXPECT_EQ(settingstest::ReadBytes(directory.File("folder") / "inside"), "x");
  // Also shows that the failed save left no temporary file beside the folder.
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"folder"});
}

// A writer killed between creating its new file and renaming it leaves
// "<name>.tmp.<pid>.<n>" behind. The next attach or save removes those of
// processes that no longer run and nothing else.
TEST(ParameterStore, AttachAndSaveRemoveTheNewFilesOfDeadWriters) {
  CTempDirectory directory;
  const std::string dead = std::to_string(settingstest::DeadProcessId());
  const std::string self = std::to_string(settingstest::OwnProcessId());
  // The two suffixes are the ends of the unsigned 32-bit range, so the number is to be accepted
  // over its full width.
  const std::vector<std::string> stale = {"settings.txt.tmp." + dead + ".0",
                                          "settings.txt.tmp." + dead + ".4294967295"};
  // Near misses that must survive. They vary one part at a time: a process that still runs, no
  // number, text after the number, a number or process id that is not all digits, an id too large
  // for 32 bits, and a different file name in front.
  std::vector<std::string> kept = {
      "settings.txt",
      "settings.txt.tmp." + self + ".7",  // this process's own
      "settings.txt.tmp." + dead,
      "settings.txt.tmp." + dead + ".1.bak",
      "settings.txt.tmp." + dead + ".x",
      "settings.txt.tmp.x" + dead + ".1",
      "settings.txt.tmp.99999999999.1",
      "other.txt.tmp." + dead + ".0",
      "settings.txt.bak.tmp." + dead + ".0",
  };
#if !defined(_WIN32)
  // The parent stands for another running process, which shows that the check goes beyond this
  // process's own id.
  kept.push_back("settings.txt.tmp." + std::to_string(::getppid()) + ".3");  // a running process's
#endif
  // Run before each operation, since the previous one has removed the stale files. It also
  // rewrites "settings.txt" itself, so the content has to be a valid settings line or AttachFile
  // would throw.
  const auto fabricate = [&] {
    for (const std::string& name : stale) settingstest::WriteBytes(directory.File(name), "partial = uint32:1\n");
    for (const std::string& name : kept) settingstest::WriteBytes(directory.File(name), "partial = uint32:1\n");
  };
  const auto expectOnlyKept = [&](const char* after) {
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::vector<std::string> entries = directory.Entries();
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected) << "after " << after;
  };

  fabricate();
  ZuCParameterManagerCore store;
  store.AttachFile(directory.WideFile("settings.txt"));
  expectOnlyKept("AttachFile");

  fabricate();
  // The store is still attached, so this set saves the file and the cleanup runs as part of that
  // save.
  ASSERT_TRUE(store.SetParameterValue(L"a", CbVariant(true)));
  expectOnlyKept("a save of a change");

  fabricate();
  store.SaveToFile(directory.WideFile("settings.txt"));
  expectOnlyKept("SaveToFile");
}

}  // namespace
