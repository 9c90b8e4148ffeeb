#include <gtest/gtest.h>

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

CStringW Message(unsigned int id) { return ZuFormatMessageText(CBaseHelpers().LookupErrorString(id), L"0.0.0.0"); }

CStringW Resource(unsigned int id) {
  CStringW text;
  EXPECT_TRUE(CbSingleton<ZuCResManager>::GetInstance().GetString(id, text));
  return text;
}

ZuSExceptionInfo Marked() {
  ZuSExceptionInfo info;
  info.m_message = L"untouched";
  info.m_infoValue = -5;
  info.m_errorCode = L"untouched";
  return info;
}

TEST(ExceptionFormatters, AListedCodeGetsItsMessageInfoValueAndUniqueCode) {
  const ZuCExceptionQuorbin exception(ZuCExceptionQuorbin::eCode103, CStringW(L"agent.h"), 107);
  ZuSExceptionInfo info;
  EXPECT_TRUE(ZuCExceptionFormatterQuorbin().Format(exception, info));
  EXPECT_EQ(info.m_message, Message(4263));
  EXPECT_NE(info.m_message.Str().find(L"0.0.0.0"), std::wstring::npos) << "resource 4263 names the address";
  EXPECT_EQ(info.m_infoValue, 1);
  EXPECT_EQ(info.m_errorCode, CBaseHelpers().GetUniqueErrorCode(100000, 103));
  EXPECT_EQ(info.m_className, L"ZuCExceptionQuorbin");
  EXPECT_EQ(info.m_line, 107u);
}

TEST(ExceptionFormatters, TheCatchAllCodeShowsTheExtraValue) {
  const ZuCExceptionQuorbin quorbin(ZuCExceptionQuorbin::eCodeOther, 7, CStringW(L"agent.h"), 113);
  ZuSExceptionInfo info;
  EXPECT_TRUE(ZuCExceptionFormatterQuorbin().Format(quorbin, info));
  EXPECT_EQ(info.m_message, Message(4247));
  EXPECT_EQ(info.m_errorCode, CStringW(L"10.") + CBaseHelpers().GetErrorCode(quorbin) + L" - 7");

  const ZuCExceptionTalvorServer server(ZuCExceptionTalvorServer::eCodeOther, CStringW(L"server.h"), 107);
  ZuSExceptionInfo serverInfo;
  EXPECT_TRUE(ZuCExceptionFormatterTalvorServer().Format(server, serverInfo));
  EXPECT_EQ(serverInfo.m_message, Message(4246));
  EXPECT_EQ(serverInfo.m_errorCode, CStringW(L"10.") + CBaseHelpers().GetErrorCode(server) + L" - 0");
}

TEST(ExceptionFormatters, ACodeOutsideTheTableEndsInTheFallback) {
  const ZuCExceptionTalvorServer exception(static_cast<ZuCExceptionTalvorServer::EAdminException>(42), CStringW(L"f"), 1);
  ZuSExceptionInfo info = Marked();
  EXPECT_FALSE(ZuCExceptionFormatterTalvorServer().Format(exception, info));
  EXPECT_EQ(info.m_message, Resource(1061));
  EXPECT_EQ(info.m_infoValue, 1);
  EXPECT_EQ(info.m_errorCode, CBaseHelpers().GetUniqueErrorCode(100000, 42));
}

TEST(ExceptionFormatters, AnotherClassIsRefusedUntouched) {
  const ZuCExceptionTalvorServer server(ZuCExceptionTalvorServer::eCode1, CStringW(L"f"), 1);
  const CbException plain("f", 1, "F");
  for (const IException* exception : {static_cast<const IException*>(&server), static_cast<const IException*>(&plain)}) {
    ZuSExceptionInfo info = Marked();
    EXPECT_FALSE(ZuCExceptionFormatterQuorbin().Format(*exception, info));
    EXPECT_EQ(info.m_message, L"untouched");
    EXPECT_EQ(info.m_infoValue, -5);
    EXPECT_EQ(info.m_errorCode, L"untouched");
  }
}

TEST(ExceptionFormatters, AResourceWithOtherDirectivesReadsNoSecondArgument) {
  ZuCResManager& resources = CbSingleton<ZuCResManager>::GetInstance();
  resources.SetString(4264, L"%n%x%d at %s, %*d %ls");
  const ZuCExceptionQuorbin exception(ZuCExceptionQuorbin::eCode104, CStringW(L"f"), 1);
  ZuSExceptionInfo info;
  EXPECT_TRUE(ZuCExceptionFormatterQuorbin().Format(exception, info));
  resources.ResetString(4264);
  EXPECT_EQ(info.m_message, L"%n%x%d at 0.0.0.0, %*d 0.0.0.0");
}

TEST(ExceptionFormatters, TheCommonFormatterReachesTheRegisteredInstances) {
  ZuCExceptionFormatterCommon& common = CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
  EXPECT_NE(dynamic_cast<const ZuCExceptionFormatterQuorbin*>(common.GetFormatterFor(ZuCExceptionQuorbin::RTTI)), nullptr);
  EXPECT_NE(dynamic_cast<const ZuCExceptionFormatterTalvorServer*>(common.GetFormatterFor(ZuCExceptionTalvorServer::RTTI)),
            nullptr);

  const ZuCExceptionQuorbin quorbin(ZuCExceptionQuorbin::eCode103, CStringW(L"f"), 1);
  ZuSExceptionInfo info;
  EXPECT_TRUE(common.Format(quorbin, info));
  EXPECT_EQ(info.m_message, Message(4263));
  const ZuCExceptionTalvorServer server(ZuCExceptionTalvorServer::eCode5, CStringW(L"f"), 1);
  ZuSExceptionInfo serverInfo;
  EXPECT_TRUE(common.Format(server, serverInfo));
  EXPECT_EQ(serverInfo.m_message, Message(4246));
  EXPECT_EQ(serverInfo.m_errorCode, CBaseHelpers().GetUniqueErrorCode(100000, 5));
}

}  // namespace
