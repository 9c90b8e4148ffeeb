// The reader beside libxml2 on untrusted text, read as each DTO class: both must
// say the same of it (it reads, or the cause it is refused for) and, where both
// read, read the same values, unless a deliberate difference of the reader's
// (docs/xml-form.md) explains it by name; see tests/persistence/xmldifferential.h.
// The input is the reply as UTF-8, converted the way a host converts it. Half of
// the mutations are the differential test's own (markup, values, declarations).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dtotraits.h"
#include "xmldifferential.h"

namespace {

using namespace xmltest;

using CCheck = void (*)(const std::wstring&);

template <class T>
void Check(const std::wstring& text) {
  static const SClassForm form = FormOf(SDtoTraits<T>::Example());
  const SDifference difference = ReadBothWays<T>(text, form);
  if (difference.what.empty() || difference.rule) return;
  std::fprintf(stderr, "%s: %s\n", Cb::WideToUtf8(T().GetTypeName()).c_str(), difference.what.c_str());
  std::abort();
}

const CCheck kChecks[] = {
    &Check<Dto::CDtoDateTime>,     &Check<Dto::CDtoStatus>,          &Check<Dto::CDtoPatientManager>,
    &Check<Dto::CDtoPatientData>,  &Check<Dto::CDtoPatientDataList>, &Check<Dto::CDtoPatientHead>,
    &Check<Dto::CDtoTalvorServer>, &Check<Dto::CDtoError>,
};

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  if (seed % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::string text = CReplyMutator(seed).Mutate(std::string(reinterpret_cast<const char*>(data), size));
  if (text.size() > maxSize) text.resize(maxSize);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Cb::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  for (const CCheck check : kChecks) check(text);
  return 0;
}
