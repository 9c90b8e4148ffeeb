/*
 * Checks how an exception becomes a ZuSExceptionInfo. The first tests take the helpers of
 * ZuCExceptionFormatterBase one by one: completing a record, building error codes, looking up
 * texts and searching a mapping table. The others register formatters with
 * ZuCExceptionFormatterCommon and follow its choice from the exception's type record up through
 * the base records to the generic text 1061. Most of them use a local common formatter; the last
 * uses the singleton, because a destroyed formatter withdraws from that one. Overrides and
 * registrations made in a singleton are gone again when a test ends.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cbsingleton.h"
#include "base/cbtext.h"
#include "formattertestsupport.h"
#include "resbase/zucresmanager.h"

namespace {

using formattertest::CAdminException;
using formattertest::CNamedFormatter;
using formattertest::CPlainException;
using formattertest::CSpecialAdminException;

std::string Narrow(const CStringW& text) { return Cb::WideToUtf8(text.View()); }

// Reads the resource singleton, so an override in force would be returned too. An id without text
// fails the test but still returns an empty string.
CStringW BuiltInText(unsigned int id) {
  CStringW text;
  EXPECT_TRUE(CbSingleton<ZuCResManager>::GetInstance().GetString(id, text));
  return text;
}

// The size is compared first: with a shorter text the subtraction would wrap round and compare
// would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ExceptionFormatterBase, CompletesTheRecordAndKeepsWhatTheFormatterWrote) {
  const CNamedFormatter base(L"unused");
  const CbException inner("inner.cpp", 3, "Inner");
  // A plain CbException given the CAdminException record: the class name expected below comes from
  // the record, not from the C++ type. This constructor takes no function name, hence the empty
  // one.
  const CbException exception(CStringW(L"dir/sub/admin.h"), 107, inner, CAdminException::RTTI);
  ZuSExceptionInfo info;
  info.m_message = L"message";
  info.m_infoValue = 3;
  info.m_errorCode = L"code";
  // The qualified call skips the override in CNamedFormatter, which would replace the message with
  // "unused" and the info value with 5.
  EXPECT_TRUE(base.ZuCExceptionFormatterBase::Format(exception, info));
  EXPECT_EQ(info.m_message, L"message");
  EXPECT_EQ(info.m_infoValue, 3);
  EXPECT_EQ(info.m_errorCode, L"code");
  EXPECT_EQ(info.m_className, L"CAdminException");
  EXPECT_EQ(info.m_fileName, L"dir/sub/admin.h");
  EXPECT_EQ(info.m_line, 107u);
  EXPECT_EQ(info.m_functionName, L"");
  EXPECT_EQ(info.m_threadId, exception.GetThreadID());
  EXPECT_EQ(info.m_details, exception.dumpException());
  EXPECT_NE(Narrow(info.m_details).find("caused by"), std::string::npos);

  // CPlainException has no type record, so the class name stays empty while the other fields come
  // from its IException methods.
  ZuSExceptionInfo plain;
  EXPECT_TRUE(base.ZuCExceptionFormatterBase::Format(CPlainException(), plain));
  EXPECT_EQ(plain.m_className, L"");
  EXPECT_EQ(plain.m_functionName, L"Plain");
  EXPECT_EQ(plain.m_threadId, 77u);
  EXPECT_EQ(plain.m_details, L"plain exception");
}

TEST(ExceptionFormatterBase, BuildsCodesAndLooksUpTexts) {
  const CNamedFormatter formatter(L"unused");
  // The code is the file name after the last slash or backslash, a colon and the line:
  // "C:\\src\\agent\\x.cpp" with 107 gives "x.cpp:107". A name without a directory is kept whole.
  const std::pair<const char*, const wchar_t*> errorCodes[] = {
      {"dir/sub/cserviceagenttalvorserver.h", L"cserviceagenttalvorserver.h:107"},
      {"C:\\src\\agent\\x.cpp", L"x.cpp:107"},
      {"bare.cpp", L"bare.cpp:107"},
  };
  for (const auto& [file, expected] : errorCodes) {
    EXPECT_EQ(formatter.GetErrorCode(CbException(file, 107, "F")), expected) << file;
  }
  // The two numbers are added, not joined as text: 100000 and 42 give 100042, and -1 gives 99999.
  EXPECT_EQ(formatter.GetUniqueErrorCode(100000, 103), L"100103");
  EXPECT_EQ(formatter.GetUniqueErrorCode(100000, 42), L"100042");
  EXPECT_EQ(formatter.GetUniqueErrorCode(100000, -1), L"99999");

  EXPECT_EQ(formatter.LookupErrorString(4263), BuiltInText(4263));
  ZuCResManager& resources = CbSingleton<ZuCResManager>::GetInstance();
  // LookupErrorString sees the override because it reads the same singleton, and it returns "%s"
  // unfilled. The reset below keeps the override from reaching other tests, among them those that
  // call BuiltInText.
  resources.SetString(4263, L"overridden %s");
  EXPECT_EQ(formatter.LookupErrorString(4263), L"overridden %s");
  resources.ResetString(4263);
  try {
    (void)formatter.LookupErrorString(4249);
    // Reached only when the lookup returns; an id without text must throw instead.
    ADD_FAILURE() << "an id without text was found";
  } catch (const CbException& e) {
    EXPECT_STREQ(e.GetFunctionName(), "ZuCExceptionFormatterBase::LookupErrorString");
  }
}

enum EAdminCode { eFirst = 101, eSecond = 102 };
using SRow = ZuCExceptionFormatterBase::ZuSExceptionEnumMapping<EAdminCode>;
// The rows below are filled by position, so the order code, message id, reserved, info value
// matters as much as the size.
static_assert(sizeof(SRow) == 16, "four 32-bit fields");
static_assert(offsetof(SRow, m_code) == 0 && offsetof(SRow, m_messageId) == 4 && offsetof(SRow, m_reserved) == 8 &&
              offsetof(SRow, m_infoValue) == 12);

TEST(ExceptionFormatterBase, GetCurrentEntryFindsTheFirstRowOrThrowsFromItsHeader) {
  // eFirst stands in two rows, and the search must stop at 4247 rather than reach 9999. The next
  // check compares addresses: the result refers to the table's own row, not to a copy, so a table
  // must outlive the entry taken from it.
  static const SRow table[] = {{eFirst, 4247, 0, 1}, {eSecond, 4262, 0, 1}, {eFirst, 9999, 0, 2}};
  EXPECT_EQ(CNamedFormatter::GetCurrentEntry(table, eFirst).m_messageId, 4247u);
  EXPECT_EQ(&CNamedFormatter::GetCurrentEntry(table, eSecond), &table[1]);
  // The enumerators 101 and 102 give the enum a value range of 0 to 127, so casting 42 is well
  // defined although no row has it.
  try {
    (void)CNamedFormatter::GetCurrentEntry(table, static_cast<EAdminCode>(42));
    ADD_FAILURE() << "a code outside the table was found";
  } catch (const CbException& e) {
    EXPECT_TRUE(EndsWith(e.GetFilename(), "zucexceptionformatterbase.h")) << e.GetFilename();
    // The reported line is fixed here along with the file, so an edit to the header that changes
    // the line it reports fails this check.
    EXPECT_EQ(e.GetCodeLine(), 125u);
    EXPECT_STREQ(e.GetFunctionName(), "ZuCExceptionFormatterBase::GetCurrentEntry");
  }
}

// One dispatch case: the registrations to make, in order, and what formatting a
// CSpecialAdminException must then give. The pointers own nothing; records and formatters must
// outlive the table.
struct SDispatchCase {
  const char* name;
  std::vector<std::pair<const CbRTTI*, const ZuIExceptionFormatter*>> registrations;
  const wchar_t* expectedMessage;  // null: the generic text
  bool expectedResult;
};

TEST(ExceptionFormatterCommon, DispatchesByTypeRecordAndWalksToTheBases) {
  const CNamedFormatter admin(L"admin");
  const CNamedFormatter special(L"special");
  const CNamedFormatter root(L"root");
  const CNamedFormatter refusing(L"refusing", CNamedFormatter::eRefuse);
  const CNamedFormatter throwing(L"throwing", CNamedFormatter::eThrow);
  static const CbRTTI unrelated(L"Unrelated", nullptr, nullptr, nullptr);
  // The chain walked is CSpecialAdminException, CAdminException, CbException. A refusal moves on
  // to the next record up. In the throwing case nothing is registered further up, so the generic
  // text is used, and the exception must not escape from Format.
  const SDispatchCase cases[] = {
      {"exact record", {{&CAdminException::RTTI, &admin}, {&CSpecialAdminException::RTTI, &special}}, L"special", true},
      {"base record", {{&CAdminException::RTTI, &admin}}, L"admin", true},
      {"root record", {{&CbException::RTTI, &root}}, L"root", true},
      {"a refusal tries the base",
       {{&CSpecialAdminException::RTTI, &refusing}, {&CAdminException::RTTI, &admin}},
       L"admin",
       true},
      {"a throw counts as a refusal", {{&CSpecialAdminException::RTTI, &throwing}}, nullptr, false},
      {"a record outside the chain", {{&unrelated, &admin}}, nullptr, false},
      {"nothing registered", {}, nullptr, false},
  };
  for (const SDispatchCase& c : cases) {
    // A new common formatter for each case, so no registration carries over from the one before.
    ZuCExceptionFormatterCommon common;
    for (const auto& [type, formatter] : c.registrations) common.RegisterFormatter(*type, formatter);
    ZuSExceptionInfo info;
    EXPECT_EQ(common.Format(CSpecialAdminException(), info), c.expectedResult) << c.name;
    EXPECT_EQ(info.m_message, c.expectedMessage ? CStringW(c.expectedMessage) : BuiltInText(1061)) << c.name;
    // Class name and line are filled in on the generic path as well; 20 is the line
    // CSpecialAdminException passes to its base.
    EXPECT_EQ(info.m_className, L"CSpecialAdminException") << c.name;
    EXPECT_EQ(info.m_line, 20u) << c.name;
  }
}

TEST(ExceptionFormatterCommon, FormatsGenericallyWhatNoFormatterTakes) {
  ZuCExceptionFormatterCommon common;
  const CNamedFormatter admin(L"admin");
  common.RegisterFormatter(CAdminException::RTTI, &admin);

  ZuSExceptionInfo info;
  // The walk goes only towards the bases. CbException is above CAdminException, so the admin
  // formatter is not asked, as its call count of 0 confirms at the end.
  EXPECT_FALSE(common.Format(CbException("dir/file.cpp", 12, "F"), info));
  EXPECT_EQ(info.m_message, BuiltInText(1061));
  EXPECT_EQ(info.m_infoValue, ZuSExceptionInfo::kInfoValueError);
  EXPECT_EQ(info.m_errorCode, L"file.cpp:12");
  EXPECT_EQ(info.m_className, L"CbException");
  EXPECT_EQ(info.m_functionName, L"F");

  ZuSExceptionInfo plain;
  // Without a type record there is nothing to look up, so this goes straight to the generic text.
  // The error code still uses the bare file name, "plain.cpp:3".
  EXPECT_FALSE(common.Format(CPlainException(), plain));
  EXPECT_EQ(plain.m_message, BuiltInText(1061));
  EXPECT_EQ(plain.m_errorCode, L"plain.cpp:3");
  EXPECT_EQ(plain.m_className, L"");
  EXPECT_EQ(admin.Calls(), 0);
}

TEST(ExceptionFormatterCommon, RegistrationsReplaceAndAreWithdrawnByFormatter) {
  ZuCExceptionFormatterCommon common;
  const CNamedFormatter first(L"first");
  const CNamedFormatter second(L"second");
  common.RegisterFormatter(CAdminException::RTTI, &first);
  // Replaces first for this record; a record has one formatter at a time.
  common.RegisterFormatter(CAdminException::RTTI, &second);
  common.RegisterFormatter(CSpecialAdminException::RTTI, &second);
  common.RegisterFormatter(CbException::RTTI, &first);
  EXPECT_EQ(common.GetFormatterFor(CAdminException::RTTI), &second);

  // Withdraws both records held by second. The formatter it had replaced does not come back, so
  // CAdminException is left with none, while first keeps CbException.
  common.UnregisterFormatter(&second);
  EXPECT_EQ(common.GetFormatterFor(CAdminException::RTTI), nullptr);
  EXPECT_EQ(common.GetFormatterFor(CSpecialAdminException::RTTI), nullptr);
  EXPECT_EQ(common.GetFormatterFor(CbException::RTTI), &first);

  // Registering null clears the record.
  common.RegisterFormatter(CbException::RTTI, nullptr);
  EXPECT_EQ(common.GetFormatterFor(CbException::RTTI), nullptr);
}

TEST(ExceptionFormatterCommon, ADestroyedFormatterLeavesNoRegistrationBehind) {
  ZuCExceptionFormatterCommon& common = CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
  {
    CNamedFormatter formatter(L"temporary");
    common.RegisterFormatter(CAdminException::RTTI, &formatter);
    common.RegisterFormatter(CSpecialAdminException::RTTI, &formatter);
    {
      // Neither the copy nor the assigned object takes over the registrations. Both are destroyed
      // at the end of this block, and their destructors must leave those of the original in place.
      CNamedFormatter copy(formatter);
      CNamedFormatter assigned(L"assigned");
      assigned = copy;
    }
    EXPECT_EQ(common.GetFormatterFor(CAdminException::RTTI), &formatter) << "a copy took the registration with it";
    ZuSExceptionInfo info;
    EXPECT_TRUE(common.Format(CSpecialAdminException(), info));
    EXPECT_EQ(info.m_message, L"temporary");
  }
  // The formatter is destroyed by now, so a leftover entry would be a dangling pointer that the
  // Format call below would follow.
  EXPECT_EQ(common.GetFormatterFor(CAdminException::RTTI), nullptr);
  EXPECT_EQ(common.GetFormatterFor(CSpecialAdminException::RTTI), nullptr);
  ZuSExceptionInfo info;
  EXPECT_FALSE(common.Format(CSpecialAdminException(), info));
  EXPECT_EQ(info.m_message, BuiltInText(1061));
}

}  // namespace
