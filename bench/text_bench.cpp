// The host's text conversions on a list reply of about 30 kB as it comes over
// the wire (UTF-8 with non-ASCII letters in names and addresses), each beside a
// baseline in the same run:
//   Utf8ToWide               Cb::TryUtf8ToWide of the reply  vs Cb::TryWideToUtf8 of its wide text
//   Utf8ToWideVsDeserialize  the same conversion             vs Deserialize of the wide text into a list
//                                                              (the list destroyed outside the timing)
// Each case makes a fresh result, as the host's transport does.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/cbtext.h"
#include "dto/cdtopatientdatalist.h"
#include "serviceagent/cmessageserialize.h"

namespace {

constexpr std::size_t kReplyBytes = 30700;

// Names as a reply carries them: mostly Latin letters, some from other scripts,
// one outside the Basic Multilingual Plane (a surrogate pair on Windows). The
// narrow literals are UTF-8 (the compilers' execution character set).
constexpr const char* kFamilyNames[] = {"M\u00FCller",
                                        "Schmidt",
                                        "\u00D6zdemir",
                                        "Wei\u00DF",
                                        "\u0141ukasiewicz",
                                        "Nguy\u1EC5n",
                                        "J\u00F8rgensen",
                                        "Garc\u00EDa",
                                        "Dvo\u0159\u00E1k",
                                        "\u03A0\u03B1\u03C0\u03B1\u03B4\u03CC\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2",
                                        "\u0418\u0432\u0430\u043D\u043E\u0432",
                                        "\u7530\u4E2D",
                                        "Hartmann",
                                        "\U00020BB7\u91CE"};
constexpr const char* kGivenNames[] = {"Anna Lena", "Karl", "J\u00FCrgen", "Zo\u00EB", "Jonas", "Ren\u00E9"};
constexpr const char* kStreets[] = {"Hauptstra\u00DFe", "Ringweg", "Am M\u00FChlbach", "Lindenallee"};

// A patient data list reply laid out as the service's stored replies are, of at
// least kReplyBytes bytes.
std::string Reply() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Dto.CDtoPatientDataList>\n";
  for (std::size_t i = 0; xml.size() < kReplyBytes; ++i) {
    const std::string n = std::to_string(100000 + i);
    xml += "  <Dto.CDtoPatientData>\n";
    xml += "    <PatientId>P-" + n + "</PatientId>\n";
    xml += std::string("    <FamilyName>") + kFamilyNames[i % std::size(kFamilyNames)] + "</FamilyName>\n";
    xml += std::string("    <GivenName>") + kGivenNames[i % std::size(kGivenNames)] + "</GivenName>\n";
    xml += "    <BirthDate>19" + std::to_string(40 + i % 60) + "-0" + std::to_string(1 + i % 9) + "-1" +
           std::to_string(i % 10) + "</BirthDate>\n";
    xml += std::string("    <Sex>") + (i % 2 ? "M" : "F") + "</Sex>\n";
    xml += std::string("    <Address>") + kStreets[i % std::size(kStreets)] + " " + std::to_string(1 + i % 99) +
           "&#xA;12345 Musterstadt</Address>\n";
    xml += std::string("    <Comment>") + (i % 8 == 0 ? "Allergie: Penicillin &amp; Latex" : "") + "</Comment>\n";
    xml += "    <Revision>" + std::to_string(1 + i % 50) + "</Revision>\n";
    xml += "  </Dto.CDtoPatientData>\n";
  }
  xml += "</Dto.CDtoPatientDataList>\n";
  return xml;
}

struct SReply {
  std::string utf8;
  std::wstring wide;
  std::size_t records = 0;
};

// The reply, its wide text, and its number of records, made once.
const SReply& TheReply() {
  static const SReply reply = [] {
    SReply made;
    made.utf8 = Reply();
    Cb::TryUtf8ToWide(made.utf8, made.wide);
    for (std::size_t at = 0; (at = made.utf8.find("<Dto.CDtoPatientData>", at)) != std::string::npos; ++at) {
      ++made.records;
    }
    return made;
  }();
  return reply;
}

// A skip with an error unless the conversions give back the reply and the list holds every record.
bool Checked(benchmark::State& state) {
  const SReply& reply = TheReply();
  std::wstring wide;
  std::string back;
  if (!Cb::TryUtf8ToWide(reply.utf8, wide) || !Cb::TryWideToUtf8(wide, back) || back != reply.utf8) {
    state.SkipWithError("the conversions do not give the reply back");
    return false;
  }
  Dto::CDtoPatientDataList list;
  CMessageSerialize::Deserialize(wide.c_str(), &list);
  if (list.GetPatientDataList().size() != reply.records) {
    state.SkipWithError("the list read lacks records");
    return false;
  }
  return true;
}

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TheReply().utf8.size()));
  state.counters["reply_bytes"] = static_cast<double>(TheReply().utf8.size());
}

void BM_Utf8ToWide_Library(benchmark::State& state) {
  if (!Checked(state)) return;
  const std::string_view utf8 = TheReply().utf8;
  for (auto _ : state) {
    std::wstring wide;
    benchmark::DoNotOptimize(Cb::TryUtf8ToWide(utf8, wide));
    benchmark::DoNotOptimize(wide.data());
  }
  Bytes(state);
}

void BM_Utf8ToWide_Bare(benchmark::State& state) {
  if (!Checked(state)) return;
  const std::wstring_view wide = TheReply().wide;
  for (auto _ : state) {
    std::string utf8;
    benchmark::DoNotOptimize(Cb::TryWideToUtf8(wide, utf8));
    benchmark::DoNotOptimize(utf8.data());
  }
  Bytes(state);
}

void BM_Utf8ToWideVsDeserialize_Library(benchmark::State& state) { BM_Utf8ToWide_Library(state); }

void BM_Utf8ToWideVsDeserialize_Bare(benchmark::State& state) {
  if (!Checked(state)) return;
  const wchar_t* const wide = TheReply().wide.c_str();
  for (auto _ : state) {
    auto list = std::make_unique<Dto::CDtoPatientDataList>();
    CMessageSerialize::Deserialize(wide, list.get());
    benchmark::DoNotOptimize(list.get());
    state.PauseTiming();  // the list is destroyed outside the timing, as bench_xml's reading cases do
    list.reset();
    state.ResumeTiming();
  }
  Bytes(state);
}

BENCHMARK(BM_Utf8ToWide_Library);
BENCHMARK(BM_Utf8ToWide_Bare);
BENCHMARK(BM_Utf8ToWideVsDeserialize_Library);
BENCHMARK(BM_Utf8ToWideVsDeserialize_Bare);

}  // namespace

BENCHMARK_MAIN();
