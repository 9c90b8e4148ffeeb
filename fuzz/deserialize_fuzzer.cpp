// Deserialize of each DTO class on untrusted text. The first byte picks the class
// (a value past the last class runs all of them); the rest is the reply, read as
// UTF-8 the way a host converts it. Deserialize must return normally whatever the
// text, and what it read (all or part) must come back unchanged through Serialize
// and Deserialize again, with the same text the second time, and stay whole in a
// copy once the DTO it was copied from is gone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/cbtext.h"
#include "dto/cdtodatetime.h"
#include "dto/cdtoerror.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "dto/cdtotalvorserver.h"
#include "serviceagent/cmessageserialize.h"

namespace {

template <class TDto>
void Check(const std::wstring& text) {
  TDto read;
  CMessageSerialize::Deserialize(text.c_str(), &read);
  const CStringW written = CMessageSerialize::Serialize(&read);
  if (written.IsEmpty()) std::abort();  // whatever was read must be writable
  TDto again;
  CMessageSerialize::Deserialize(written, &again);
  if (!(again == read)) std::abort();
  if (CMessageSerialize::Serialize(&again) != written) std::abort();
  // A copy keeps what was read once the DTO it was copied from is gone.
  const TDto copy(again);
  again = TDto();
  if (!(copy == read)) std::abort();
}

using CCheck = void (*)(const std::wstring&);
const CCheck kChecks[] = {
    &Check<Dto::CDtoDateTime>,     &Check<Dto::CDtoStatus>,          &Check<Dto::CDtoPatientManager>,
    &Check<Dto::CDtoPatientData>,  &Check<Dto::CDtoPatientDataList>, &Check<Dto::CDtoPatientHead>,
    &Check<Dto::CDtoTalvorServer>, &Check<Dto::CDtoError>,
};
constexpr std::size_t kClasses = sizeof kChecks / sizeof kChecks[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::wstring text = Cb::Utf8ToWide(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::size_t pick = data[0] % (kClasses + 1);
  if (pick < kClasses) {
    kChecks[pick](text);
  } else {
    for (const CCheck check : kChecks) check(text);
  }
  return 0;
}
