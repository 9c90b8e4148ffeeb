// Reading and writing the XML form of a patient data list, each beside a bare
// baseline doing the same work in the same run:
//   Deserialize   the library's reader          vs expat with empty handlers on the same UTF-8 bytes
//   Serialize     the library's writer          vs a writer appending the identical text to a reserved wstring
//   SerializeDirect the same                    vs a writer of the identical text through a pointer into its result
//   InvokeMessage a reply delivered to an agent vs the same bare expat parse
//   ReadWideText, BuildList, ParseInBuffers  parts of reading, vs the same bare parse
//   Libxml2       another strict streaming parser on the same bytes, vs the same bare parse
// The argument is the number of records. The library's cases also report the
// peak of heap bytes alive during one call (peak_bytes) beside the size of the
// text (text_bytes): the UTF-8 size of the reply for reading, the size of the
// wide result for writing. Heap bytes are counted by replacing malloc and its
// kin in this program (glibc), so expat's own buffers count too.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "bareparse.h"
#include "base/cbtext.h"
#include "benchreplies.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "ioc/ccontainer.h"
#include "persistence/creaderxml.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

// ---- heap counting -------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> g_counting{false};  // only while PeakBytes runs: counting costs time
std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};

void* Counted(void* block) {
  if (block && g_counting.load(std::memory_order_relaxed)) {
    const auto live =
        g_liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed) +
        static_cast<std::int64_t>(malloc_usable_size(block));
    auto peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
  return block;
}

void Uncount(void* block) {
  if (block && g_counting.load(std::memory_order_relaxed))
    g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Counted(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) {
  Uncount(block);
  return Counted(__libc_realloc(block, size));
}
void free(void* block) {
  Uncount(block);
  __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = Counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
}

namespace {

// Heap bytes alive at the peak of `run`, above those alive before it. Blocks
// freed in `run` that were allocated before it lower the count, as they should.
template <class F>
std::int64_t PeakBytes(F&& run) {
  const auto before = g_liveBytes.load();
  g_peakBytes = before;
  g_counting = true;
  run();
  g_counting = false;
  return g_peakBytes.load() - before;
}

// ---- the text ------------------------------------------------------------

using benchreplies::List;
using benchreplies::Record;

struct SText {
  Dto::CDtoPatientDataList list;
  CStringW wide;     // the library's XML form of `list`
  std::string utf8;  // the same text in UTF-8
};

// The list and its text for `count` records, built once per count.
const SText& Text(std::size_t count) {
  static std::list<std::pair<std::size_t, SText>> texts;
  for (const auto& [size, text] : texts) {
    if (size == count) return text;
  }
  SText text{List(count), {}, {}};
  text.wide = CMessageSerialize::Serialize(&text.list);
  text.utf8 = Cb::WideToUtf8(text.wide.View());
  return texts.emplace_back(count, std::move(text)).second;
}

std::size_t Records(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void Report(benchmark::State& state, std::int64_t peak, std::size_t textBytes) {
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["text_bytes"] = static_cast<double>(textBytes);
}

void PerRecord(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// ---- reading -------------------------------------------------------------

void BM_Deserialize_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  {
    Dto::CDtoPatientDataList check;
    const auto peak = PeakBytes([&] { CMessageSerialize::Deserialize(text.wide, &check); });
    if (!(check == text.list)) return state.SkipWithError("the list read differs from the list written");
    Report(state, peak, text.utf8.size());
  }
  for (auto _ : state) {
    auto list = std::make_unique<Dto::CDtoPatientDataList>();
    CMessageSerialize::Deserialize(text.wide, list.get());
    benchmark::DoNotOptimize(list.get());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  PerRecord(state);
}

void BM_Deserialize_Bare(benchmark::State& state) {
  const SText& text = Text(Records(state));
  if (!bareparse::BareParse(text.utf8)) return state.SkipWithError("expat refused the text");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bareparse::BareParse(text.utf8));
    state.PauseTiming();  // as the library's case pauses
    state.ResumeTiming();
  }
  PerRecord(state);
}

// ---- writing -------------------------------------------------------------

// The upper-case hexadecimal digits of `cp`, the last one first; returns how many.
int ReversedHexDigits(char32_t cp, wchar_t (&digits)[8]) {
  int length = 0;
  do {
    digits[length++] = L"0123456789ABCDEF"[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  return length;
}

void AppendEscaped(std::wstring& out, std::wstring_view text) {
  for (const wchar_t* p = text.data(); p != text.data() + text.size();) {
    const wchar_t ch = *p;
    switch (ch) {
      case L'&':
        out += L"&amp;";
        ++p;
        continue;
      case L'<':
        out += L"&lt;";
        ++p;
        continue;
      case L'>':
        out += L"&gt;";
        ++p;
        continue;
      case L'"':
        out += L"&quot;";
        ++p;
        continue;
      case L'\'':
        out += L"&apos;";
        ++p;
        continue;
      default: break;
    }
    if (ch >= 0x20 && ch < 0x7F) {
      out += ch;
      ++p;
      continue;
    }
    char32_t cp;
    Cb::DecodeWide(p, text.data() + text.size(), cp);
    wchar_t digits[8];
    int length = ReversedHexDigits(cp, digits);
    out += L"&#x";
    while (length > 0) out += digits[--length];
    out += L';';
  }
}

void AppendField(std::wstring& out, std::wstring_view name, std::wstring_view value) {
  out += L'<';
  out += name;
  out += L'>';
  AppendEscaped(out, value);
  out += L"</";
  out += name;
  out += L'>';
}

// The bare writer: the same text, appended to a wide string reserved at its final size.
std::wstring BareWrite(const Dto::CDtoPatientDataList& list, std::size_t reserve) {
  std::wstring out;
  out.reserve(reserve);
  out += L"<Dto.CDtoPatientDataList>";
  for (const Dto::CDtoPatientData& record : list.GetPatientDataList()) {
    out += L"<Dto.CDtoPatientData>";
    AppendField(out, L"PatientId", record.GetPatientId().View());
    AppendField(out, L"FamilyName", record.GetFamilyName().View());
    AppendField(out, L"GivenName", record.GetGivenName().View());
    AppendField(out, L"BirthDate", record.GetBirthDate().View());
    AppendField(out, L"Sex", record.GetSex().View());
    AppendField(out, L"Address", record.GetAddress().View());
    AppendField(out, L"Comment", record.GetComment().View());
    char digits[24];
    wchar_t wide[24];
    char* const last = std::to_chars(digits, digits + sizeof digits, record.GetRevision()).ptr;
    std::copy(digits, last, wide);
    AppendField(out, L"Revision", std::wstring_view(wide, static_cast<std::size_t>(last - digits)));
    out += L"</Dto.CDtoPatientData>";
  }
  out += L"</Dto.CDtoPatientDataList>";
  return out;
}

// ---- a writer through a pointer -------------------------------------------

// Writes `text` at `out` with the five specials as entities and every character
// outside printable ASCII as a character reference; returns past the last written.
wchar_t* PutEscaped(wchar_t* out, std::wstring_view text) {
  const wchar_t* const end = text.data() + text.size();
  for (const wchar_t* p = text.data(); p != end;) {
    const wchar_t ch = *p;
    if (ch >= 0x20 && ch < 0x7F && ch != L'&' && ch != L'<' && ch != L'>' && ch != L'"' && ch != L'\'') {
      *out++ = ch;
      ++p;
      continue;
    }
    std::wstring_view entity;
    switch (ch) {
      case L'&': entity = L"&amp;"; break;
      case L'<': entity = L"&lt;"; break;
      case L'>': entity = L"&gt;"; break;
      case L'"': entity = L"&quot;"; break;
      case L'\'': entity = L"&apos;"; break;
      default: break;
    }
    if (!entity.empty()) {
      out = std::copy(entity.begin(), entity.end(), out);
      ++p;
      continue;
    }
    char32_t cp;
    Cb::DecodeWide(p, end, cp);
    wchar_t digits[8];
    int length = ReversedHexDigits(cp, digits);
    *out++ = L'&', *out++ = L'#', *out++ = L'x';
    while (length > 0) *out++ = digits[--length];
    *out++ = L';';
  }
  return out;
}

wchar_t* PutText(wchar_t* out, std::wstring_view text) { return std::copy(text.begin(), text.end(), out); }

wchar_t* PutField(wchar_t* out, std::wstring_view open, std::wstring_view close, std::wstring_view value) {
  return PutText(PutEscaped(PutText(out, open), value), close);
}

// The same text written through a pointer into a text of its final length, as
// a writer that knows the length writes it.
CStringW PointerWrite(const Dto::CDtoPatientDataList& list, std::size_t length) {
  using namespace std::literals;
  CStringW text;
  wchar_t* out = text.Overwrite(length);
  out = PutText(out, L"<Dto.CDtoPatientDataList>"sv);
  for (const Dto::CDtoPatientData& record : list.GetPatientDataList()) {
    out = PutText(out, L"<Dto.CDtoPatientData>"sv);
    out = PutField(out, L"<PatientId>"sv, L"</PatientId>"sv, record.GetPatientId().View());
    out = PutField(out, L"<FamilyName>"sv, L"</FamilyName>"sv, record.GetFamilyName().View());
    out = PutField(out, L"<GivenName>"sv, L"</GivenName>"sv, record.GetGivenName().View());
    out = PutField(out, L"<BirthDate>"sv, L"</BirthDate>"sv, record.GetBirthDate().View());
    out = PutField(out, L"<Sex>"sv, L"</Sex>"sv, record.GetSex().View());
    out = PutField(out, L"<Address>"sv, L"</Address>"sv, record.GetAddress().View());
    out = PutField(out, L"<Comment>"sv, L"</Comment>"sv, record.GetComment().View());
    char digits[24];
    char* const last = std::to_chars(digits, digits + sizeof digits, record.GetRevision()).ptr;
    out = PutText(out, L"<Revision>"sv);
    out = std::copy(digits, last, out);
    out = PutText(out, L"</Revision>"sv);
    out = PutText(out, L"</Dto.CDtoPatientData>"sv);
  }
  PutText(out, L"</Dto.CDtoPatientDataList>"sv);
  return text;
}

void BM_SerializeDirect_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  auto* list = const_cast<Dto::CDtoPatientDataList*>(&text.list);
  if (CMessageSerialize::Serialize(list) != text.wide) return state.SkipWithError("the text written differs");
  for (auto _ : state) benchmark::DoNotOptimize(CMessageSerialize::Serialize(list));
  PerRecord(state);
}

void BM_SerializeDirect_Bare(benchmark::State& state) {
  const SText& text = Text(Records(state));
  const std::size_t length = text.wide.GetLength();
  if (PointerWrite(text.list, length) != text.wide) return state.SkipWithError("the bare text differs");
  for (auto _ : state) benchmark::DoNotOptimize(PointerWrite(text.list, length));
  PerRecord(state);
}

void BM_Serialize_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  {
    CStringW check;
    const auto peak =
        PeakBytes([&] { check = CMessageSerialize::Serialize(const_cast<Dto::CDtoPatientDataList*>(&text.list)); });
    if (check != text.wide || check.IsEmpty()) return state.SkipWithError("the text written differs");
    Report(state, peak, check.GetLength() * sizeof(wchar_t));
  }
  auto* list = const_cast<Dto::CDtoPatientDataList*>(&text.list);
  for (auto _ : state) benchmark::DoNotOptimize(CMessageSerialize::Serialize(list));
  PerRecord(state);
}

void BM_Serialize_Bare(benchmark::State& state) {
  const SText& text = Text(Records(state));
  const std::size_t length = text.wide.GetLength();
  if (BareWrite(text.list, length) != text.wide.Str()) return state.SkipWithError("the bare text differs");
  for (auto _ : state) benchmark::DoNotOptimize(BareWrite(text.list, length));
  PerRecord(state);
}

// ---- a reply delivered to an agent ---------------------------------------

constexpr wchar_t kAgent[] = L"bench.list";
constexpr wchar_t kListType[] = L"Dto.CDtoPatientDataList";
constexpr wchar_t kEmptyList[] = L"<Dto.CDtoPatientDataList/>";

const wchar_t* g_reply = kEmptyList;

// Answers each request at once with g_reply, as a synchronous host does.
bool CB_STDCALL AnswerRequest(const TCHAR*, const TCHAR*) { return InvokeMessage(kAgent, kListType, g_reply); }

// True when a request answered with `text` returns `expected`.
bool RoundTrip(const CStringW& text, const Dto::CDtoPatientDataList& expected) {
  const auto agent = CbDynamicCast<IServiceAgentProxy>(IOC::CContainer().GetObjectByName("bench.list", 0));
  if (!agent) return false;
  g_reply = text;
  Dto::CDtoPatientHead query;
  const auto* result = dynamic_cast<const Dto::CDtoPatientDataList*>(agent->Request(&query));
  g_reply = kEmptyList;
  return result && *result == expected;
}

void BM_InvokeMessage_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  IOC::CContainer container;
  if (!container.IsDefined("bench.list")) {
    container.DefineObject("bench.list", "CServiceAgentPatientDataList", Workflow::CCommandProcessor::Create("bench"));
  }
  if (!Bind(kAgent, &AnswerRequest)) return state.SkipWithError("the agent is not bound");
  if (!RoundTrip(text.wide, text.list)) return state.SkipWithError("the agent's result differs from the list");
  {
    // The agent holds an empty list before, so that the peak shows one delivery alone.
    InvokeMessage(kAgent, kListType, kEmptyList);
    bool ok = false;
    const auto peak = PeakBytes([&] { ok = InvokeMessage(kAgent, kListType, text.wide); });
    if (!ok) return state.SkipWithError("InvokeMessage failed");
    Report(state, peak, text.utf8.size());
  }
  for (auto _ : state) benchmark::DoNotOptimize(InvokeMessage(kAgent, kListType, text.wide));
  InvokeMessage(kAgent, kListType, kEmptyList);
  PerRecord(state);
}

void BM_InvokeMessage_Bare(benchmark::State& state) { BM_Deserialize_Bare(state); }

// ---- the parts of reading besides the parser -------------------------------
// Shown beside the same bare parse, without a goal: work any reader of the wide
// text into this list does besides parsing.
//   ReadWideText  finding the end of the wide text as the reader does (within its
//                 limit), then converting it to UTF-8 a 1 MiB buffer at a time
//   BuildList     a list of as many records filled from texts already in the cache
//   ParseInBuffers  expat given the same UTF-8 in the reader's buffers: all of it in
//                 one when it fits 4 MiB, else 1 MiB at a time. After each buffer
//                 but the last, expat counts the lines and columns of what it parsed
//                 once more; the bare parse has one buffer only.
// And another parser, for comparison (no goal):
//   Libxml2       libxml2's SAX2 push parser with empty handlers, given the same UTF-8
//                 1 MiB at a time, vs the same bare expat parse

// The UTF-8 bytes `wide` becomes, converted as the reader converts it.
std::size_t ConvertInChunks(const wchar_t* wide, std::string& buffer) {
  const wchar_t* cursor = wide;
  const wchar_t* const end = cursor + ::wcsnlen(cursor, Persistence::kMaxXmlTextBytes + 1);
  std::size_t bytes = 0;
  while (cursor != end) {
    char* out = buffer.data();
    if (!Cb::EncodeUtf8(cursor, end, out, buffer.data() + buffer.size())) return 0;
    bytes += static_cast<std::size_t>(out - buffer.data());
  }
  return bytes;
}

void BM_ReadWideText_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  std::string buffer(std::size_t{1} << 20, '\0');
  if (ConvertInChunks(text.wide, buffer) != text.utf8.size()) return state.SkipWithError("the UTF-8 size differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertInChunks(text.wide, buffer));
    state.PauseTiming();  // as the reading cases pause
    state.ResumeTiming();
  }
  PerRecord(state);
}

// `count` records filled from the first records of `source`, in turn.
std::unique_ptr<std::list<Dto::CDtoPatientData>> BuildList(const std::list<Dto::CDtoPatientData>& source,
                                                           std::size_t count) {
  auto list = std::make_unique<std::list<Dto::CDtoPatientData>>();
  auto from = source.begin();
  for (std::size_t i = 0; i < count; ++i, ++from) {
    if (from == source.end()) from = source.begin();
    Dto::CDtoPatientData& record = list->emplace_back();
    record.SetPatientId(from->GetPatientId());
    record.SetFamilyName(from->GetFamilyName());
    record.SetGivenName(from->GetGivenName());
    record.SetBirthDate(from->GetBirthDate());
    record.SetSex(from->GetSex());
    record.SetAddress(from->GetAddress());
    record.SetComment(from->GetComment());
    record.SetRevision(from->GetRevision());
  }
  return list;
}

void BM_BuildList_Library(benchmark::State& state) {
  const std::list<Dto::CDtoPatientData>& source = Text(16).list.GetPatientDataList();
  const std::size_t count = Records(state);
  if (BuildList(source, count)->size() != count) return state.SkipWithError("the list has another size");
  for (auto _ : state) {
    auto list = BuildList(source, count);
    benchmark::DoNotOptimize(list.get());
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  PerRecord(state);
}

// expat fed `utf8` in buffers as the reader feeds it (the reader's requests, creaderxml.cpp).
bool ParseInBuffers(std::string_view utf8) {
  constexpr std::size_t kChunkRequest = (std::size_t{1} << 20) - 16 * 1024;
  constexpr std::size_t kWholeTextRequest = (std::size_t{4} << 20) - 16 * 1024;
  const std::size_t step = utf8.size() <= kWholeTextRequest ? utf8.size() : kChunkRequest;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  bareparse::SetEmptyHandlers(parser);
  bool ok = true;
  for (std::size_t at = 0; ok;) {
    const std::size_t count = std::min(step, utf8.size() - at);
    void* const buffer = XML_GetBuffer(parser, static_cast<int>(count));
    if (!buffer) {
      ok = false;
      break;
    }
    std::memcpy(buffer, utf8.data() + at, count);
    at += count;
    const bool last = at == utf8.size();
    ok = XML_ParseBuffer(parser, static_cast<int>(count), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    if (last) break;
  }
  XML_ParserFree(parser);
  return ok;
}

void BM_ParseInBuffers_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  if (!ParseInBuffers(text.utf8)) return state.SkipWithError("expat refused the text");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseInBuffers(text.utf8));
    state.PauseTiming();  // as the reading cases pause
    state.ResumeTiming();
  }
  PerRecord(state);
}

// ---- another parser --------------------------------------------------------

void OnLibxml2Start(void* elements, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                    const xmlChar**) {
  ++*static_cast<std::size_t*>(elements);
}
void OnLibxml2End(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void OnLibxml2Text(void*, const xmlChar*, int) {}

// libxml2's SAX2 push parser, with empty handlers (the start handler counts the
// elements) and neither network nor DTD loading, given `utf8` 1 MiB at a time.
// False when the text is not well-formed.
bool Libxml2Parse(std::string_view utf8, std::size_t& elements) {
  constexpr std::size_t kPush = (std::size_t{1} << 20) - 16 * 1024;
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = &OnLibxml2Start;
  handler.endElementNs = &OnLibxml2End;
  handler.characters = &OnLibxml2Text;
  handler.serror = [](void*, auto*) {};  // silent: the result says whether it parsed
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &elements, nullptr, 0, nullptr);
  if (!context) return false;
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  bool ok = true;
  for (std::size_t at = 0; ok;) {
    const std::size_t count = std::min(kPush, utf8.size() - at);
    const bool last = at + count == utf8.size();
    ok = xmlParseChunk(context, utf8.data() + at, static_cast<int>(count), last ? 1 : 0) == 0;
    at += count;
    if (last) break;
  }
  ok = ok && context->wellFormed;
  xmlFreeParserCtxt(context);
  return ok;
}

void BM_Libxml2_Library(benchmark::State& state) {
  const SText& text = Text(Records(state));
  std::size_t elements = 0;
  // The list, each record and its eight fields.
  if (!Libxml2Parse(text.utf8, elements) || elements != 1 + 9 * Records(state)) {
    return state.SkipWithError("libxml2 did not read every element");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Libxml2Parse(text.utf8, elements));
    state.PauseTiming();  // as the reading cases pause
    state.ResumeTiming();
  }
  PerRecord(state);
}

void BM_ReadWideText_Bare(benchmark::State& state) { BM_Deserialize_Bare(state); }
void BM_Libxml2_Bare(benchmark::State& state) { BM_Deserialize_Bare(state); }
void BM_ParseInBuffers_Bare(benchmark::State& state) { BM_Deserialize_Bare(state); }
void BM_BuildList_Bare(benchmark::State& state) { BM_Deserialize_Bare(state); }

void Sizes(benchmark::internal::Benchmark* bench) {
  for (const int count : {10, 100, 1000, 10000, 65536}) bench->Arg(count);
}

BENCHMARK(BM_Deserialize_Library)->Apply(Sizes);
BENCHMARK(BM_Deserialize_Bare)->Apply(Sizes);
BENCHMARK(BM_Serialize_Library)->Apply(Sizes);
BENCHMARK(BM_Serialize_Bare)->Apply(Sizes);
BENCHMARK(BM_SerializeDirect_Library)->Apply(Sizes);
BENCHMARK(BM_SerializeDirect_Bare)->Apply(Sizes);
BENCHMARK(BM_InvokeMessage_Library)->Apply(Sizes);
BENCHMARK(BM_InvokeMessage_Bare)->Apply(Sizes);
BENCHMARK(BM_ReadWideText_Library)->Apply(Sizes);
BENCHMARK(BM_ReadWideText_Bare)->Apply(Sizes);
BENCHMARK(BM_BuildList_Library)->Apply(Sizes);
BENCHMARK(BM_BuildList_Bare)->Apply(Sizes);
BENCHMARK(BM_ParseInBuffers_Library)->Apply(Sizes);
BENCHMARK(BM_ParseInBuffers_Bare)->Apply(Sizes);
BENCHMARK(BM_Libxml2_Library)->Apply(Sizes);
BENCHMARK(BM_Libxml2_Bare)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
