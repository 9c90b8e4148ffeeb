/*
 * Checks the text form of the settings store against real files in temporary directories: what
 * loads, what is refused and with which line and reason, and which bytes a save writes. Most tests
 * write raw bytes, let a store load or attach them, then compare the store's keys and values or
 * the bytes on disk. Two ways of saving are covered: an explicit SaveToFile, and an attached file
 * that follows each accepted change. Stores and directories are made afresh per case, so no state
 * passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

#include "base/cbtext.h"
#include "iobase/zucparametermanagercore.h"
#include "settingstestsupport.h"
#include "testsupport.h"

namespace {

using settingstest::CTempDirectory;
using Entries = std::vector<std::pair<CStringW, CbVariant>>;

// Messages and substring searches work on UTF-8 std::string, while the store speaks in wide
// strings.
std::string Narrow(const CStringW& text) { return Cb::WideToUtf8(text.View()); }

// Keeps the order GetKeys gives, so callers can compare by position with a list sorted by key.
Entries ContentsOf(const ZuCParameterManagerCore& store) {
  Entries entries;
  for (const CStringW& key : store.GetKeys()) {
    CbVariant value;
    EXPECT_TRUE(store.GetParameterValue(key, value));
    entries.emplace_back(key, value);
  }
  return entries;
}

// The order of `expected` can differ from the order in the text: the last case writes name, empty,
// last and expects empty, last, name.
struct SGoodFile {
  const char* text;
  Entries expected;  // in key order
};

TEST(SettingsFile, ReadsEveryFormOfEntry) {
  // This is one wchar_t where the type has 32 bits and a surrogate pair where it has 16, so the
  // expected text has the platform's own form.
  const std::wstring emoji = L"\U0001F600";
  // Some literals are split after a \x escape because such an escape takes in every hex digit that
  // follows: "\xBF" directly before "a=bool" would swallow the a. The numbers sit at the ends of
  // their ranges, and the last file has no final line end.
  const SGoodFile cases[] = {
      {"# only comments\n\n   \t# indented\n", {}},
      {"port = uint32:8080\n", {{L"port", CbVariant(std::uint32_t{8080})}}},
      {"\xEF\xBB\xBF"
       "a=bool:true\r\nb\t=\tint32 : -2147483648   # lowest\r\n",
       {{L"a", CbVariant(true)}, {L"b", CbVariant(std::numeric_limits<std::int32_t>::min())}}},
      {"big = uint64:18446744073709551615\nneg = int64:-9223372036854775808\n",
       {{L"big", CbVariant(std::numeric_limits<std::uint64_t>::max())},
        {L"neg", CbVariant(std::numeric_limits<std::int64_t>::min())}}},
      {"x.y-z_1 = double:-2.5e-3\n", {{L"x.y-z_1", CbVariant(-2.5e-3)}}},
      {"\"key with = and # inside\" = string:\"a\\\"b\\\\c\\n\\t\\u00e4\\U0001F600\" # note\n",
       {{L"key with = and # inside", CbVariant(CStringW(L"a\"b\\c\n\t\u00e4" + emoji))}}},
      {"name = string:\"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC\"\nempty = string:\"\"\nlast = bool:false",
       {{L"empty", CbVariant(CStringW(L""))},
        {L"last", CbVariant(false)},
        {L"name", CbVariant(CStringW(L"Gr\u00FC\u00DFe \u20AC"))}}},
  };
  for (const SGoodFile& c : cases) {
    CTempDirectory directory;
    settingstest::WriteBytes(directory.File("settings.txt"), c.text);
    ZuCParameterManagerCore store;
    ASSERT_NO_THROW(store.LoadFromFile(directory.WideFile("settings.txt"))) << c.text;
    const Entries loaded = ContentsOf(store);
    // The loop below indexes both lists by the same position, so a difference in size has to end
    // the test here.
    ASSERT_EQ(loaded.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      EXPECT_EQ(loaded[i].first, c.expected[i].first) << c.text;
      EXPECT_EQ(loaded[i].second, c.expected[i].second) << c.text << " key " << Narrow(loaded[i].first);
    }
  }
}

// `line` counts from 1, and `reason` needs to be only a part of the reported reason.
struct SBadFile {
  const char* text;
  unsigned int line;
  const char* reason;
};

TEST(SettingsFile, RefusesAMalformedLineAndNamesIt) {
  const SBadFile cases[] = {
      {"a = uint32:1\n\n# c\n\n\n\nb = unit32:5\n", 7, "unknown type 'unit32'"},
      {"a uint32:1\n", 1, "expected '=' after the key"},
      {"= uint32:1\n", 1, "expected a key"},
      {"\"\" = bool:true\n", 1, "the key is empty"},
      {"a = 5\n", 1, "expected type:value after '='"},
      {"a = null:1\n", 1, "unknown type 'null'"},
      {"a = bool:yes\n", 1, "'yes' is not a bool value"},
      {"a = uint32:4294967296\n", 1, "'4294967296' is out of range for uint32"},
      {"a = uint32:-1\n", 1, "'-1' is not a valid uint32 value"},
      {"a = uint32:12abc\n", 1, "'12abc' is not a valid uint32 value"},
      {"a = int32:2147483648\n", 1, "out of range for int32"},
      {"a = double:1.5.2\n", 1, "'1.5.2' is not a valid double value"},
      {"a = uint32:\n", 1, "missing value after 'uint32:'"},
      {"a = uint32:1 2\n", 1, "unexpected text after the value: '2'"},
      {"a = string:hello\n", 1, "a string value must stand in double quotes"},
      {"a = string:\"open\n", 1, "missing closing double quote"},
      {"a = string:\"\\q\"\n", 1, "unknown escape '\\q'"},
      {"a = string:\"\\u12\"\n", 1, "\\u needs 4 hex digits"},
      {"a = string:\"\\U00110000\"\n", 1, "is not a Unicode character"},
      {"a = string:\"x\x01y\"\n", 1, "control character in a quoted text"},
      {"ok = bool:true\nbad = string:\"\xC3\x28\"\n", 2, "not valid UTF-8"},
      {"a = uint32:1\nb = bool:true\na = uint32:2\n", 3, "duplicate key 'a' (first set on line 1)"},
  };
  for (const SBadFile& c : cases) {
    CTempDirectory directory;
    settingstest::WriteBytes(directory.File("settings.txt"), c.text);
    ZuCParameterManagerCore store;
    // A try block rather than EXPECT_THROW, since the exception's line, reason and description are
    // all examined.
    try {
      store.LoadFromFile(directory.WideFile("settings.txt"));
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const ZuCParameterFileException& e) {
      EXPECT_EQ(e.GetSettingsLine(), c.line) << c.text;
      EXPECT_NE(Narrow(e.GetReason()).find(c.reason), std::string::npos) << Narrow(e.GetReason());
      const std::string description = Narrow(e.GetDescription());
      // With a start position of 0, rfind can match only at the beginning, so this demands that
      // the description start with the path and the line number.
      EXPECT_EQ(
          description.rfind(Narrow(directory.WideFile("settings.txt")) + ": line " + std::to_string(c.line) + ": ", 0),
          0u)
          << description;
    }
    EXPECT_TRUE(store.GetKeys().empty()) << c.text;
  }
}

// Code that knows only the base class must still be able to identify, copy and print the fault.
TEST(SettingsFile, TheFaultTravelsAsACbExceptionWithItsText) {
  CTempDirectory directory;
  settingstest::WriteBytes(directory.File("settings.txt"), "a = uint32:1\nb = unit32:5\n");
  ZuCParameterManagerCore store;
  try {
    store.LoadFromFile(directory.WideFile("settings.txt"));
    FAIL() << "loaded";
  } catch (const CbException& e) {
    EXPECT_TRUE(e.GetRTTI().IsKindOf(CbException::RTTI));
    // Comparing addresses asks for exactly this class, where IsKindOf above also accepts a derived
    // one.
    EXPECT_EQ(&e.GetRTTI(), &ZuCParameterFileException::RTTI);
    const std::unique_ptr<IException> copy = e.Clone();
    // A copy made as a plain CbException would lose the line number; the cast fails if Clone
    // slices the object.
    const auto* typed = dynamic_cast<const ZuCParameterFileException*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetSettingsLine(), 2u);
    EXPECT_NE(Narrow(copy->dumpException()).find("line 2: unknown type 'unit32'"), std::string::npos)
        << Narrow(copy->dumpException());
  }
}

TEST(SettingsFile, LoadIsAllOrNothing) {
  CTempDirectory directory;
  ZuCParameterManagerCore store;
  ASSERT_TRUE(store.SetParameterValue(L"kept", CbVariant(std::uint32_t{1})));
  // The first two lines are good and would change the store if entries were applied as they are
  // read; the third then fails.
  settingstest::WriteBytes(directory.File("settings.txt"), "kept = uint32:2\nnew = bool:true\nbroken = uint32:x\n");
  EXPECT_THROW(store.LoadFromFile(directory.WideFile("settings.txt")), ZuCParameterFileException);
  try {
    store.LoadFromFile(directory.WideFile("missing.txt"));
    ADD_FAILURE() << "a missing file loaded";
  } catch (const ZuCParameterFileException& e) {
    EXPECT_EQ(e.GetSettingsLine(), 0u);
  }
  const Entries contents = ContentsOf(store);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].second, CbVariant(std::uint32_t{1}));

  // A good file replaces the values; it does not merge with them.
  settingstest::WriteBytes(directory.File("settings.txt"), "new = bool:true\n");
  store.LoadFromFile(directory.WideFile("settings.txt"));
  EXPECT_EQ(store.GetKeys(), std::vector<CStringW>{L"new"});
}

// Every character a key or text may hold, including those the file form must escape.
std::vector<CStringW> HostileTexts() {
  std::vector<CStringW> texts = {L" leading and trailing ",
                                 L"a = string:\"b\" # c",
                                 L"back\\slash \\n",
                                 L"quo\"te",
                                 L"line\nbreak\r\nand\ttab",
                                 L"\u00e4\u20AC\U0001F600",
                                 L"#",
                                 L"="};
  std::wstring controls;
  // Starts at 0, so the text also holds an embedded NUL; with 0x7F added below it has 33 control
  // characters.
  for (wchar_t ch = 0; ch < 0x20; ++ch) controls.push_back(ch);
  controls.push_back(0x7F);
  texts.emplace_back(controls);
  // Neither surrogate has its partner, and the x keeps them from forming a pair where wchar_t has
  // 16 bits. UTF-8 has no encoding for a lone surrogate, so the file has to escape it.
  std::wstring loneSurrogates;
  loneSurrogates.push_back(static_cast<wchar_t>(0xD800));
  loneSurrogates += L"x";
  loneSurrogates.push_back(static_cast<wchar_t>(0xDFFF));
  texts.emplace_back(loneSurrogates);
  return texts;
}

TEST(SettingsFile, AnyTextAndValueRoundTrips) {
  CTempDirectory directory;
  ZuCParameterManagerCore store;
  const std::vector<CStringW> texts = HostileTexts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each text serves once as a key and once as a value: key i gets text i + 1, and the last key
    // wraps round to text 0.
    ASSERT_TRUE(store.SetParameterValue(texts[i], CbVariant(texts[(i + 1) % texts.size()]))) << i;
  }
  ASSERT_TRUE(store.SetParameterValue(L"empty text", CbVariant(CStringW())));
  // Values that a short or rounded decimal form would change, such as 0.1, the smallest denormal
  // and the largest double, next to integers at their limits.
  const Entries numbers = {
      {L"n.bool", CbVariant(false)},
      {L"n.int32", CbVariant(std::numeric_limits<std::int32_t>::min())},
      {L"n.int64", CbVariant(std::numeric_limits<std::int64_t>::max())},
      {L"n.uint32", CbVariant(std::numeric_limits<std::uint32_t>::max())},
      {L"n.uint64", CbVariant(std::numeric_limits<std::uint64_t>::max())},
      {L"n.double.tenth", CbVariant(0.1)},
      {L"n.double.tiny", CbVariant(std::numeric_limits<double>::denorm_min())},
      {L"n.double.huge", CbVariant(-std::numeric_limits<double>::max())},
      {L"n.double.inf", CbVariant(std::numeric_limits<double>::infinity())},
  };
  for (const auto& [key, value] : numbers) ASSERT_TRUE(store.SetParameterValue(key, value));
  // Kept out of the list because NaN is unequal to itself and needs a comparison of its own below.
  ASSERT_TRUE(store.SetParameterValue(L"n.double.nan", CbVariant(std::numeric_limits<double>::quiet_NaN())));
  store.SaveToFile(directory.WideFile("settings.txt"));

  const std::string bytes = settingstest::ReadBytes(directory.File("settings.txt"));
  EXPECT_TRUE(Cb::IsValidUtf8(bytes));
  std::size_t lines = 0;
  // A line break written raw inside a key or text would make this count exceed the number of keys.
  for (char ch : bytes) lines += ch == '\n';
  EXPECT_EQ(lines, store.GetKeys().size()) << "one line per entry:\n" << bytes;

  ZuCParameterManagerCore reloaded;
  reloaded.LoadFromFile(directory.WideFile("settings.txt"));
  EXPECT_EQ(reloaded.GetKeys(), store.GetKeys());
  for (const CStringW& key : store.GetKeys()) {
    CbVariant original;
    CbVariant copy;
    ASSERT_TRUE(store.GetParameterValue(key, original));
    ASSERT_TRUE(reloaded.GetParameterValue(key, copy)) << Narrow(key);
    if (key == L"n.double.nan") {
      EXPECT_TRUE(copy.GetType() == CbVariant::eDouble && std::isnan(copy.GetDouble()));
    } else {
      EXPECT_EQ(copy, original) << Narrow(key);
    }
  }
}

// A refused set returns false rather than throwing and leaves no key behind. An empty key, a
// variant without a value and a code above 0x10FFFF are refused.
TEST(SettingsFile, RefusesWhatItCannotCarry) {
  ZuCParameterManagerCore store;
  EXPECT_FALSE(store.SetParameterValue(L"", CbVariant(true)));
  EXPECT_FALSE(store.SetParameterValue(L"null", CbVariant()));
#if WCHAR_MAX > 0x10FFFF
  // 0x110000 is the first value past the Unicode range; a 16-bit wchar_t cannot hold it, hence the
  // condition.
  const std::wstring beyond(1, static_cast<wchar_t>(0x110000));
  EXPECT_FALSE(store.SetParameterValue(CStringW(beyond), CbVariant(true)));
  EXPECT_FALSE(store.SetParameterValue(L"text", CbVariant(CStringW(beyond))));
#endif
  EXPECT_TRUE(store.GetKeys().empty());
}

// There is no SaveToFile here: once the file is attached, each set or removal writes it. The port
// line keeps its odd spacing because its value is not touched, the removed entry loses its whole
// line, and the new key goes last, in quotes because it holds a space.
TEST(SettingsFile, SavingKeepsCommentsOrderAndUntouchedText) {
  CTempDirectory directory;
  settingstest::WriteBytes(directory.File("settings.txt"),
                           "# Server settings\r\n"
                           "port   =  uint32:  8080   # the main port\r\n"
                           "\r\n"
                           "host = string:\"old\"\r\n"
                           "gone = bool:true\r\n");
  ZuCParameterManagerCore store;
  store.AttachFile(directory.WideFile("settings.txt"));
  ASSERT_TRUE(store.SetParameterValue(L"host", CbVariant(CStringW(L"new"))));
  ASSERT_TRUE(store.RemoveParameter(L"gone"));
  ASSERT_TRUE(store.SetParameterValue(L"added key", CbVariant(std::int32_t{-1})));
  EXPECT_EQ(settingstest::ReadBytes(directory.File("settings.txt")),
            "# Server settings\r\n"
            "port   =  uint32:  8080   # the main port\r\n"
            "\r\n"
            "host = string:\"new\"\r\n"
            "\"added key\" = int32:-1\r\n");
}

struct SVerbatimFile {
  const char* name;
  std::string text;
};

// Saving what was read gives the same bytes back, and so does saving that again.
TEST(SettingsFile, SavingWhatWasReadWritesTheSameBytes) {
  // In CR CR LF only the last CR belongs to the line end; the first is part of the comment and
  // must survive. The last case guards spellings such as 1e0 and -nan, which would be lost if
  // values were formatted anew.
  const SVerbatimFile cases[] = {
      {"mixed line ends", "a = bool:true\nb = bool:false\r\nc = uint32:1\n"},
      {"a comment ending in CR CR LF after an LF line", "a = bool:true\n# note\r\r\nb = uint32:2\n"},
      {"a comment ending in CR CR LF after a CRLF line", "a = bool:true\r\n# note\r\r\n\r\n"},
      {"CRs inside a comment", "# one\rtwo\r\r\n#\r\n"},
      {"no line end at the end", "a = uint32:1\nb = uint32:2"},
      {"a lone CR at the end", "a = uint32:1\r\n# last\r"},
      {"an entry ended by a lone CR", "a = uint32:1\r"},
      {"a byte order mark", "\xEF\xBB\xBF# with a mark\na = bool:true\n"},
      {"only a byte order mark", "\xEF\xBB\xBF"},
      {"empty", ""},
      {"blank lines", "\n\n\r\n  \t\n"},
      {"entries in their own spelling", "x=double:1e0\ny  =  double:-0.0\nz = double:nan\nw = double:-nan  # nan\n"},
  };
  for (const SVerbatimFile& c : cases) {
    CTempDirectory directory;
    settingstest::WriteBytes(directory.File("in.txt"), c.text);
    ZuCParameterManagerCore store;
    ASSERT_NO_THROW(store.LoadFromFile(directory.WideFile("in.txt"))) << c.name;
    store.SaveToFile(directory.WideFile("out.txt"));
    EXPECT_EQ(settingstest::ReadBytes(directory.File("out.txt")), c.text) << c.name;

    // Loads the store's own output and saves over it, so a form that drifts a little with each
    // save shows up here.
    ZuCParameterManagerCore again;
    again.LoadFromFile(directory.WideFile("out.txt"));
    EXPECT_EQ(again.GetKeys(), store.GetKeys()) << c.name;
    again.SaveToFile(directory.WideFile("out.txt"));
    EXPECT_EQ(settingstest::ReadBytes(directory.File("out.txt")), c.text) << c.name << ", saved twice";
  }
}

// `changes` are applied in order, and `after` is the whole file expected once the last one is
// saved.
struct SEditedFile {
  const char* name;
  std::string before;
  std::vector<std::pair<CStringW, CbVariant>> changes;
  std::string after;
};

// A change rewrites only its own line; every other line keeps its bytes.
TEST(SettingsFile, AChangeKeepsTheLineEndsAroundIt) {
  // An appended line first needs the line before it to be ended. After "# first\r\na = uint32:1"
  // both new line ends are CRLF; after "# last\r" the lone CR gives way to LF. Minus zero compares
  // equal to zero, so a store that skipped equal values would leave -0.0 in the file.
  const SEditedFile cases[] = {
      {"a changed line keeps its own line end",
       "a = uint32:1\nb = uint32:2\r\nc = uint32:3\n",
       {{L"b", CbVariant(std::uint32_t{20})}},
       "a = uint32:1\nb = uint32:20\r\nc = uint32:3\n"},
      {"a line appended after a last line without a line end",
       "# first\r\na = uint32:1",
       {{L"z", CbVariant(true)}},
       "# first\r\na = uint32:1\r\nz = bool:true\r\n"},
      {"a line appended after a lone CR at the end",
       "a = uint32:1\n# last\r",
       {{L"z", CbVariant(true)}},
       "a = uint32:1\n# last\nz = bool:true\n"},
      {"the byte order mark stays",
       "\xEF\xBB\xBF"
       "a = uint32:1\n",
       {{L"a", CbVariant(std::uint32_t{2})}},
       "\xEF\xBB\xBF"
       "a = uint32:2\n"},
      {"minus zero set to zero is written", "x = double:-0.0\n", {{L"x", CbVariant(0.0)}}, "x = double:0\n"},
  };
  for (const SEditedFile& c : cases) {
    CTempDirectory directory;
    settingstest::WriteBytes(directory.File("settings.txt"), c.before);
    ZuCParameterManagerCore store;
    store.AttachFile(directory.WideFile("settings.txt"));
    for (const auto& [key, value] : c.changes) ASSERT_TRUE(store.SetParameterValue(key, value)) << c.name;
    EXPECT_EQ(settingstest::ReadBytes(directory.File("settings.txt")), c.after) << c.name;
  }
}

// Reads the file as LoadFromFile does and returns the reason of its refusal;
// empty when it loaded.
std::string RefusalOf(const CStringW& path) {
  ZuCParameterManagerCore store;
  try {
    store.LoadFromFile(path);
  } catch (const ZuCParameterFileException& e) {
    // The files passed here are refused as a whole, so a line number other than 0 would mean that
    // parsing had begun.
    EXPECT_EQ(e.GetSettingsLine(), 0u) << Narrow(e.GetDescription());
    return Narrow(e.GetReason());
  }
  return {};
}

TEST(SettingsFile, RefusesWhatIsNoRegularFile) {
  CTempDirectory directory;
  std::filesystem::create_directory(directory.File("folder"));
  EXPECT_EQ(RefusalOf(directory.WideFile("folder")), "not a regular file");
#if defined(_WIN32)
  EXPECT_EQ(RefusalOf(L"NUL"), "not a regular file");
#else
  // /dev/zero never reaches an end, so reading it would not finish. /dev/null reads as empty, and
  // an empty regular file loads, so only a check of the file's kind can refuse it.
  EXPECT_EQ(RefusalOf(L"/dev/zero"), "not a regular file");
  EXPECT_EQ(RefusalOf(L"/dev/null"), "not a regular file");
#endif
}

#if !defined(_WIN32)
// Opening a FIFO without a writer must not wait for one: a wait is a hang,
// which the hang limit reports.
TEST(SettingsFile, RefusesAFifoWithoutWaitingForAWriter) {
  CTempDirectory directory;
  const std::string fifo = directory.File("fifo").string();
  // Without the FIFO the path would be missing and the refusal would be a different one, so the
  // test stops if it cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const CStringW path = directory.WideFile("fifo");
  std::string refusal;
  testsupport::FinishesWithin(testsupport::kHangLimit, "LoadFromFile of a FIFO without a writer",
                              [&] { refusal = RefusalOf(path); });
  EXPECT_EQ(refusal, "not a regular file");
}
#endif

// A file beyond the limit is refused before it is read; one at the limit is
// read (and here refused for its content, on line 1).
TEST(SettingsFile, RefusesAFileBeyondTheSizeLimit) {
  CTempDirectory directory;
  const auto file = directory.File("settings.txt");
  settingstest::WriteBytes(file, "");
  // One byte over is the smallest size that must be refused; the second half of the test takes
  // that byte away.
  std::filesystem::resize_file(file, ZuCParameterManagerCore::kMaxFileBytes + 1);  // sparse
  EXPECT_EQ(
      RefusalOf(directory.WideFile("settings.txt")),
      "the file is larger than the limit of " + std::to_string(ZuCParameterManagerCore::kMaxFileBytes) + " bytes");

  std::filesystem::resize_file(file, ZuCParameterManagerCore::kMaxFileBytes);
  ZuCParameterManagerCore store;
  try {
    store.LoadFromFile(directory.WideFile("settings.txt"));
    ADD_FAILURE() << "a file of NUL bytes loaded";
  } catch (const ZuCParameterFileException& e) {
    EXPECT_EQ(e.GetSettingsLine(), 1u) << Narrow(e.GetDescription());
  }
}

// What could not be read back is not written: a change whose file would pass
// the limit is refused and the file stays as it was.
TEST(SettingsFile, AChangeBeyondTheSizeLimitIsNotSaved) {
  CTempDirectory directory;
  ZuCParameterManagerCore store;
  // The file does not exist yet: attaching accepts that, and the first accepted set creates it.
  store.AttachFile(directory.WideFile("settings.txt"));
  ASSERT_TRUE(store.SetParameterValue(L"a", CbVariant(true)));
  const std::string before = settingstest::ReadBytes(directory.File("settings.txt"));
  // The value alone fills the limit, so the key, type and quotes around it push the file past it.
  const CStringW huge(std::wstring(ZuCParameterManagerCore::kMaxFileBytes, L'x'));
  EXPECT_FALSE(store.SetParameterValue(L"huge", CbVariant(huge)));
  // The refused value must be absent from memory too, or the store and its file would disagree.
  EXPECT_EQ(store.GetKeys(), std::vector<CStringW>{L"a"});
  EXPECT_EQ(settingstest::ReadBytes(directory.File("settings.txt")), before);
  store.DetachFile();
  ASSERT_TRUE(store.SetParameterValue(L"huge", CbVariant(huge))) << "without a file there is no limit";
  // The same limit shows in two ways: a set on an attached store returns false, while an explicit
  // save throws.
  EXPECT_THROW(store.SaveToFile(directory.WideFile("settings.txt")), ZuCParameterFileException);
}

}  // namespace
