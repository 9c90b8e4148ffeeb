#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dtotraits.h"
#include "testsupport.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;

// Threads reading at once, each in turn a hostile reply and a good one: the
// parsers the library keeps between reads go to one read at a time, and a
// read never sees what another left.
TEST(ReaderXmlThreads, ThreadsReadingHostileAndGoodRepliesAtOnceEachGetTheirOwnResults) {
  struct SReply {
    const wchar_t* xml;
    std::optional<EXmlError> failure;
  };
  const SReply replies[] = {
      {SDtoTraits<Dto::CDtoStatus>::kXml, std::nullopt},
      {L"<Dto.CDtoStatus><StatusCode>1</StatusText></Dto.CDtoStatus>", EXmlError::Malformed},
      {L"<!DOCTYPE Dto.CDtoStatus [<!ENTITY a \"aa\">]><Dto.CDtoStatus/>", EXmlError::Forbidden},
      {L"<Dto.CDtoStatus><StatusCode>x</StatusCode><Online>true</Online></Dto.CDtoStatus>", EXmlError::BadValue},
      {L"<Dto.CDtoStatus><StatusCode>2</StatusCode><Online>true", EXmlError::Malformed},
  };
  const Dto::CDtoStatus expected = SDtoTraits<Dto::CDtoStatus>::Example();
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  testsupport::FinishesWithin(testsupport::kHangLimit, "the reading threads", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          const SReply& reply = replies[static_cast<std::size_t>(round + t) % std::size(replies)];
          Dto::CDtoStatus status;
          const std::optional<EXmlError> failure = ReadError(reply.xml, status);
          if (failure != reply.failure || (!failure && !(status == expected))) wrong.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
