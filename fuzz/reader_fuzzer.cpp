// Reply XML comes from a remote service. Every input must end in a normal
// return from the reader, and whatever the reader accepts must come back
// unchanged through the writer and the reader again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/cbexception.h"
#include "base/cbstreamwriteasciistring.h"
#include "dto/cdtodatetime.h"
#include "dto/cdtoerror.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "dto/cdtotalvorserver.h"
#include "persistence/creaderxml.h"
#include "persistence/cwriterxml.h"
#include "serviceagent/cmessageserialize.h"

namespace {

template <class TDto>
void Check(const std::wstring& text) {
  TDto read;
  try {
    Persistence::CReaderXml(text.c_str()).Read(read);
  } catch (const CbException&) {
    return;  // refused: fine, as long as it is refused cleanly
  }
  const CStringW written = CMessageSerialize::Serialize(&read);
  if (written.IsEmpty()) std::abort();  // what was read must be writable
  TDto again;
  Persistence::CReaderXml(written).Read(again);  // must not throw
  if (!(again == read)) std::abort();
}

void CheckAll(const std::wstring& text) {
  Check<Dto::CDtoDateTime>(text);
  Check<Dto::CDtoStatus>(text);
  Check<Dto::CDtoPatientManager>(text);
  Check<Dto::CDtoPatientData>(text);
  Check<Dto::CDtoPatientDataList>(text);
  Check<Dto::CDtoPatientHead>(text);
  Check<Dto::CDtoTalvorServer>(text);
  Check<Dto::CDtoError>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes as UTF-8, the way a host would convert a reply ...
  CheckAll(Cb::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)));
  // ... and as raw 16-bit units, which may hold lone surrogates.
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) units.push_back(unit);
  }
  CheckAll(units);
  return 0;
}
