#pragma once

// The reader beside a second XML parser (libxml2): both read the same text, and
// what each says of it, and the values each reads, are compared. Shared by the
// bounded test (differential_test.cpp) and the fuzz target (fuzz/differential_fuzzer.cpp).

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fieldrecorder.h"
#include "persistence/creaderxml.h"
#include "persistence/cxmlexception.h"

namespace xmltest {

// What a reader says of a text: it reads (Accepted), or the cause of its refusal.
enum class EVerdict { Accepted, Malformed, Forbidden, TooLarge, Unexpected, BadValue };
const char* VerdictName(EVerdict verdict);

// A reading: the verdict and the object's fields as far as they were read.
struct SReading {
  EVerdict verdict;
  std::vector<SRecordedField> fields;
  std::string detail;  // the reader's detail or libxml2's error, for a report
};

// The form of one DTO class as its fields name it: element, fields, list records.
struct SClassForm {
  struct SField {
    std::string name;
    EFieldKind kind;
    const SClassForm* object;  // the class of a list's records
  };
  std::string element;
  std::vector<SField> fields;
  std::vector<SClassForm> records;  // the forms `object` points to
};

// The form of `example`'s class, from the fields it writes; a list's records from
// its first record, so `example` holds at least one in each list.
SClassForm FormOf(const Persistence::ISerializable& example);

// Reads `text` with the library's reader into `object`, which must be fresh.
SReading ReadWithReader(const std::wstring& text, Persistence::ISerializable& object);

// Reads the UTF-8 `text` with libxml2 as the reader reads a DTO of `form`: the same
// limits and refusals, checked in document order, and the values as docs/xml-form.md
// gives them (defaults: the empty text, 0, false).
SReading ReadWithLibxml2(std::string_view text, const SClassForm& form);

// Where the two readings differ and the difference is a deliberate one of the
// reader's, the rule's name (see docs/xml-form.md); otherwise nothing.
struct SDifference {
  std::string what;  // empty when the readings agree
  const char* rule;  // the deliberate difference that explains it, or null
};
SDifference Compare(const std::wstring& text, const SReading& reader, const SReading& libxml2, const SClassForm& form);

// Reads `text` both ways as a T, whose form is `form`, and compares; the wide
// text is cut at its first NUL, where the reader's text ends.
template <class T>
SDifference ReadBothWays(std::wstring text, const SClassForm& form, SReading* reader = nullptr,
                         SReading* libxml2 = nullptr) {
  if (const std::size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  T object;
  SReading byReader = ReadWithReader(text, object);
  SReading byLibxml2 = ReadWithLibxml2(Cb::WideToUtf8(text), form);
  SDifference difference = Compare(text, byReader, byLibxml2, form);
  if (reader) *reader = std::move(byReader);
  if (libxml2) *libxml2 = std::move(byLibxml2);
  return difference;
}

// Seeded mutations of a reply's UTF-8 text: byte flips, insertions of bytes and of
// markup, deletions, truncations, duplicated and swapped elements, changed values
// and declarations. The same seed gives the same mutations on every platform.
class CReplyMutator {
 public:
  explicit CReplyMutator(std::uint64_t seed) : m_random(seed) {}

  // `reply` with one to three mutations.
  std::string Mutate(const std::string& reply);

 private:
  std::size_t Below(std::size_t bound) { return bound ? static_cast<std::size_t>(m_random() % bound) : 0; }
  void MutateOnce(std::string& text);

  std::mt19937_64 m_random;
};

}  // namespace xmltest
