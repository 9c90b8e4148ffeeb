/*
 * Checks how exceptions become the message, info value and error code shown to a user. Most tests
 * construct a formatter and call Format directly; the last one goes through the common formatter,
 * which picks the instance by type record. Expected texts are computed with the base class's own
 * helpers and the resource manager, so the tests pin which resource and code belong to an
 * exception, not the wording. Format has three outcomes: a mapped code returns true, an unknown
 * code returns false with fallback values, and a foreign class returns false with the info
 * unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resbase/zucexceptionformattercommon.h"
#include "resbase/zucresmanager.h"
#include "resbase/zuformatmessagetext.h"
#include "serviceagent/zucexceptionformatterquorbin.h"
#include "serviceagent/zucexceptionformattertalvorserver.h"

namespace {

// Reaches the base's helpers, to compute what the formatters must produce.
class CBaseHelpers : public ZuCExceptionFormatterBase {
 public:
  using ZuCExceptionFormatterBase::GetErrorCode;
  using ZuCExceptionFormatterBase::GetUniqueErrorCode;
  using ZuCExceptionFormatterBase::LookupErrorString;
};

// The expected text of a mapped code: the resource string with the address put in for its
// placeholder.
CStringW Message(unsigned int id) { return ZuFormatMessageText(CBaseHelpers().LookupErrorString(id), L"0.0.0.0"); }

// The resource text as stored, without the address step of Message; the fallback is compared with
// this form.
CStringW Resource(unsigned int id) {
  CStringW text;
  EXPECT_TRUE(CbSingleton<ZuCResManager>::GetInstance().GetString(id, text));
  return text;
}

// None of these values is one a formatter is expected to produce, so a field that still holds its
// mark was not written.
ZuSExceptionInfo Marked() {
  ZuSExceptionInfo info;
  info.m_message = L"untouched";
  info.m_infoValue = -5;
  info.m_errorCode = L"untouched";
  return info;
}

// One table row and what Format must make of it. The extra value shows up in the expected error
// code of catch-all rows only, so it is zero in the others.
struct SMappingRow {
  bool server;  // ZuCExceptionTalvorServer; else ZuCExceptionQuorbin
  int code;
  unsigned int extra;  // the exception's extra value
  unsigned int messageId;
  const wchar_t* catchAllCode;  // null: the unique code 100000 + code; else "10.<file:line> - <extra>"
};

// Both formatters' tables, row by row: the message from the row's resource
// (formatted with the address), info value 1, and the error code.
TEST(ExceptionFormatters, EveryRowMapsItsCodeToItsMessageAndErrorCode) {
  // Resource ids do not follow the codes throughout: 101 and 199 share 4247, 108 has 4248, and all
  // server codes use 4246. Code 99 appears with extra values 0 and 12 to show that a zero is
  // printed too.
  const SMappingRow rows[] = {
      {false, 101, 0, 4247, nullptr}, {false, 102, 0, 4262, nullptr}, {false, 103, 0, 4263, nullptr},
      {false, 104, 0, 4264, nullptr}, {false, 105, 0, 4265, nullptr}, {false, 106, 0, 4266, nullptr},
      {false, 107, 0, 4267, nullptr}, {false, 108, 0, 4248, nullptr}, {false, 199, 7, 4247, L" - 7"},
      {true, 1, 0, 4246, nullptr},    {true, 2, 0, 4246, nullptr},    {true, 3, 0, 4246, nullptr},
      {true, 4, 0, 4246, nullptr},    {true, 5, 0, 4246, nullptr},    {true, 6, 0, 4246, nullptr},
      {true, 99, 0, 4246, L" - 0"},   {true, 99, 12, 4246, L" - 12"},
  };
  for (const SMappingRow& row : rows) {
    const CStringW file(row.server ? L"dir/server.h" : L"dir/agent.h");
    ZuSExceptionInfo info;
    // Held by the common base so that the checks after the branch serve both classes; Format still
    // receives the object with its real type.
    std::unique_ptr<ZuCAdminException> exception;
    bool formatted = false;
    if (row.server) {
      exception = std::make_unique<ZuCExceptionTalvorServer>(
          static_cast<ZuCExceptionTalvorServer::EAdminException>(row.code), row.extra, file, 107);
      formatted = ZuCExceptionFormatterTalvorServer().Format(*exception, info);
    } else {
      exception = std::make_unique<ZuCExceptionQuorbin>(static_cast<ZuCExceptionQuorbin::EAdminException>(row.code),
                                                        row.extra, file, 107);
      formatted = ZuCExceptionFormatterQuorbin().Format(*exception, info);
    }
    const std::string name = (row.server ? "server code " : "quorbin code ") + std::to_string(row.code);
    EXPECT_TRUE(formatted) << name;
    EXPECT_EQ(info.m_message, Message(row.messageId)) << name;
    EXPECT_EQ(info.m_infoValue, 1) << name;
    // Code 103 must give the unique code built from 100000 and 103. For code 199 with extra value
    // 7 the text is "10.", then the file and line part from GetErrorCode, then " - 7".
    EXPECT_EQ(info.m_errorCode, row.catchAllCode
                                    ? CStringW(L"10.") + CBaseHelpers().GetErrorCode(*exception) + row.catchAllCode
                                    : CBaseHelpers().GetUniqueErrorCode(100000, row.code))
        << name;
    EXPECT_EQ(info.m_className, row.server ? L"ZuCExceptionTalvorServer" : L"ZuCExceptionQuorbin") << name;
    EXPECT_EQ(info.m_line, 107u) << name;
  }
  // Guards the message checks above: if this resource held no placeholder, they would pass even
  // when a formatter left out the address.
  EXPECT_NE(Message(4263).Str().find(L"0.0.0.0"), std::wstring::npos) << "resource 4263 names the address";
}

// The cast makes a code, 42, that no row lists. Format returns false but still fills the info with
// the general text of resource 1061, info value 1 and a unique code, so a caller has something to
// show.
TEST(ExceptionFormatters, ACodeOutsideTheTableEndsInTheFallback) {
  const ZuCExceptionTalvorServer exception(static_cast<ZuCExceptionTalvorServer::EAdminException>(42), CStringW(L"f"),
                                           1);
  ZuSExceptionInfo info = Marked();
  EXPECT_FALSE(ZuCExceptionFormatterTalvorServer().Format(exception, info));
  EXPECT_EQ(info.m_message, Resource(1061));
  EXPECT_EQ(info.m_infoValue, 1);
  EXPECT_EQ(info.m_errorCode, CBaseHelpers().GetUniqueErrorCode(100000, 42));
}

// Here false means that nothing was written. The two exceptions are a sibling class and a plain
// CbException, so neither a related type nor the common base is enough for the Quorbin formatter.
TEST(ExceptionFormatters, AnotherClassIsRefusedUntouched) {
  const ZuCExceptionTalvorServer server(ZuCExceptionTalvorServer::eCode1, CStringW(L"f"), 1);
  const CbException plain("f", 1, "F");
  for (const IException* exception :
       {static_cast<const IException*>(&server), static_cast<const IException*>(&plain)}) {
    ZuSExceptionInfo info = Marked();
    EXPECT_FALSE(ZuCExceptionFormatterQuorbin().Format(*exception, info));
    EXPECT_EQ(info.m_message, L"untouched");
    EXPECT_EQ(info.m_infoValue, -5);
    EXPECT_EQ(info.m_errorCode, L"untouched");
  }
}

// Resource text is not a trusted printf format: only %s and %ls are replaced, both by the same
// address, while %n, %x, %d and %*d stay as literal text. Code 104 is used because it maps to the
// overridden resource 4264.
TEST(ExceptionFormatters, AResourceWithOtherDirectivesReadsNoSecondArgument) {
  ZuCResManager& resources = CbSingleton<ZuCResManager>::GetInstance();
  resources.SetString(4264, L"%n%x%d at %s, %*d %ls");
  const ZuCExceptionQuorbin exception(ZuCExceptionQuorbin::eCode104, CStringW(L"f"), 1);
  ZuSExceptionInfo info;
  EXPECT_TRUE(ZuCExceptionFormatterQuorbin().Format(exception, info));
  // The manager is shared by the process, so the override is undone before the message is
  // compared. The check on Format is an EXPECT, which goes on after a failure and so still reaches
  // this line.
  resources.ResetString(4264);
  EXPECT_EQ(info.m_message, L"%n%x%d at 0.0.0.0, %*d 0.0.0.0");
}

// Nothing in this test registers a formatter, so both lookups succeed only if the two instances
// were registered beforehand.
TEST(ExceptionFormatters, TheCommonFormatterReachesTheRegisteredInstances) {
  ZuCExceptionFormatterCommon& common = CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
  EXPECT_NE(dynamic_cast<const ZuCExceptionFormatterQuorbin*>(common.GetFormatterFor(ZuCExceptionQuorbin::RTTI)),
            nullptr);
  EXPECT_NE(
      dynamic_cast<const ZuCExceptionFormatterTalvorServer*>(common.GetFormatterFor(ZuCExceptionTalvorServer::RTTI)),
      nullptr);

  const ZuCExceptionQuorbin quorbin(ZuCExceptionQuorbin::eCode103, CStringW(L"f"), 1);
  ZuSExceptionInfo info;
  // The caller names no formatter class; the common formatter has to find the right one from the
  // exception itself and pass its result on.
  EXPECT_TRUE(common.Format(quorbin, info));
  EXPECT_EQ(info.m_message, Message(4263));
  const ZuCExceptionTalvorServer server(ZuCExceptionTalvorServer::eCode5, CStringW(L"f"), 1);
  ZuSExceptionInfo serverInfo;
  EXPECT_TRUE(common.Format(server, serverInfo));
  EXPECT_EQ(serverInfo.m_message, Message(4246));
  EXPECT_EQ(serverInfo.m_errorCode, CBaseHelpers().GetUniqueErrorCode(100000, 5));
}

}  // namespace
