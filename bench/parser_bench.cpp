// The parser's set-up for a small reply, each case beside a baseline in the
// same run. The reply is the status agent's (about 200 bytes); the baseline
// is expat created as the reader creates it (encoding named, the reader's
// handlers, doing nothing, and options), salting itself, given the reply's
// UTF-8 in its own buffer as the reader gives it:
//
//   ParserSalt       the same, salted with XML_SetHashSalt from the reader's
//                    key (no getrandom, no EXPAT_ENTROPY_DEBUG lookup)
//   ParserReuse      a parser kept between reads: reset, encoding named
//                    again, salted and its handlers set again before each read
//   StatusRead       CMessageSerialize::Deserialize of the reply
//   StatusRoundTrip  the status agent's synchronous round trip (Request,
//                    answered by InvokeMessage from inside its callback)
//
// Every case checks its result once before it is timed.

#include <benchmark/benchmark.h>

#include <expat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/cbtext.h"
#include "benchreplies.h"
#include "dto/cdtostatus.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"
#include "xmlhashsalt.h"

namespace {

using benchreplies::IsTheStatus;
using benchreplies::StatusXml;

const std::string& StatusUtf8() {
  static const std::string utf8 = Cb::WideToUtf8(StatusXml().c_str());
  return utf8;
}

// Counts elements, so that a case can check that the whole reply was parsed.
void XMLCALL OnStart(void* elements, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(elements); }
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}
void XMLCALL OnDeclaration(void*, const XML_Char*, const XML_Char*, int) {}
void XMLCALL OnDoctype(void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {}
void XMLCALL OnEntity(void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {}

// Sets up `parser` as the reader does and parses the reply; the count of its elements, -1 on failure.
int Parse(XML_Parser parser) {
  int elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser, &OnText);
  XML_SetXmlDeclHandler(parser, &OnDeclaration);
  XML_SetStartDoctypeDeclHandler(parser, &OnDoctype);
  XML_SetEntityDeclHandler(parser, &OnEntity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const std::string& utf8 = StatusUtf8();
  void* const buffer = XML_GetBuffer(parser, static_cast<int>(utf8.size() + 64));
  if (!buffer) return -1;
  std::memcpy(buffer, utf8.data(), utf8.size());
  return XML_ParseBuffer(parser, static_cast<int>(utf8.size()), XML_TRUE) == XML_STATUS_OK ? elements : -1;
}

int FreshParse(bool salted) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return -1;
  if (salted) XML_SetHashSalt(parser, static_cast<unsigned long>(Persistence::XmlHashSalt::Next()));
  const int elements = Parse(parser);
  XML_ParserFree(parser);
  return elements;
}

constexpr int kStatusElements = 6;  // the root and its five fields

void BM_ParserSalt_Library(benchmark::State& state) {
  if (FreshParse(true) != kStatusElements) {
    state.SkipWithError("the reply did not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FreshParse(true));
}
BENCHMARK(BM_ParserSalt_Library);

void BM_ParserSalt_Bare(benchmark::State& state) {
  if (FreshParse(false) != kStatusElements) {
    state.SkipWithError("the reply did not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FreshParse(false));
}
BENCHMARK(BM_ParserSalt_Bare);

void BM_ParserReuse_Library(benchmark::State& state) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::uint64_t index = 0;
  const auto read = [&] {
    XML_ParserReset(parser, nullptr);
    XML_SetEncoding(parser, "UTF-8");
    XML_SetHashSalt(parser, static_cast<unsigned long>(Persistence::XmlHashSalt::Of(1, index++)));
    return Parse(parser);
  };
  if (read() != kStatusElements || read() != kStatusElements) {
    state.SkipWithError("the reply did not parse");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(read());
  }
  XML_ParserFree(parser);
}
BENCHMARK(BM_ParserReuse_Library);

void BM_ParserReuse_Bare(benchmark::State& state) { BM_ParserSalt_Bare(state); }
BENCHMARK(BM_ParserReuse_Bare);

void BM_StatusRead_Library(benchmark::State& state) { benchreplies::RunStatusRead(state); }
BENCHMARK(BM_StatusRead_Library);

void BM_StatusRead_Bare(benchmark::State& state) { BM_ParserSalt_Bare(state); }
BENCHMARK(BM_StatusRead_Bare);

void BM_StatusRoundTrip_Library(benchmark::State& state) { benchreplies::RunStatusRoundTrip(state); }
BENCHMARK(BM_StatusRoundTrip_Library);

void BM_StatusRoundTrip_Bare(benchmark::State& state) { BM_ParserSalt_Bare(state); }
BENCHMARK(BM_StatusRoundTrip_Bare);

}  // namespace

BENCHMARK_MAIN();
