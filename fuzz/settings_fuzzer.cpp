// The settings file is edited by people and may hold anything. Every input
// must end in a clean refusal or a parse whose values the store can keep;
// saving what was read must give the same bytes back; a save after changes
// must read back as exactly the values saved, and saving that again must not
// change a byte.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "base/cbtext.h"
#include "zuparameterfile.h"

namespace {

using ZuParameterFile::ValueMap;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Equal values; a NaN equals any NaN, since the file keeps no payload.
bool SameValue(const CbVariant& a, const CbVariant& b) {
  if (a.GetType() == CbVariant::eDouble && b.GetType() == CbVariant::eDouble) {
    const double x = a.GetDouble();
    const double y = b.GetDouble();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a == b;
}

bool SameValues(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (!(left->first == right->first) || !SameValue(left->second, right->second)) return false;
  }
  return true;
}

// Parses `bytes`, which must parse, and checks that rendering them unchanged gives them back.
ValueMap ReadBack(const std::string& bytes, ZuParameterFile::SLayout& layout) {
  ValueMap values;
  ZuParameterFile::SParseError error;
  Require(ZuParameterFile::Parse(bytes, layout, values, error));
  ZuParameterFile::SLayout rendered;
  Require(ZuParameterFile::Render(layout, values, rendered) == bytes);
  return values;
}

// Values derived from the input: a double of its first eight bytes, a text of its
// 16-bit units (lone surrogates included).
double DoubleOf(std::string_view bytes) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes.data(), bytes.size() < sizeof bits ? bytes.size() : sizeof bits);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

CStringW TextOf(std::string_view bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size() && text.size() < 64; i += 2) {
    text.push_back(
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return CStringW(std::move(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ZuParameterFile::SLayout layout;
  ValueMap values;
  ZuParameterFile::SParseError error;
  if (!ZuParameterFile::Parse(bytes, layout, values, error)) {
    Require(error.m_line != 0 && !error.m_reason.IsEmpty());
    return 0;
  }
  for (const auto& [key, value] : values) Require(ZuParameterFile::CanStore(key, value));
  ZuParameterFile::SLayout rendered;
  Require(ZuParameterFile::Render(layout, values, rendered) == bytes);

  // Change the first value, drop the last, add two keys; the file must carry exactly that.
  ValueMap changed = values;
  if (!changed.empty()) changed.begin()->second = CbVariant(DoubleOf(bytes));
  if (changed.size() > 1) changed.erase(std::prev(changed.end()));
  const CStringW text = TextOf(bytes);
  if (ZuParameterFile::CanCarry(text.View())) {
    changed[CStringW(L"fuzz \"key\" # = ") + text] = CbVariant(text);
  }
  changed[CStringW(L"fuzz.number")] = CbVariant(static_cast<std::int64_t>(size) - 1000);
  ZuParameterFile::SLayout saved;
  const std::string savedBytes = ZuParameterFile::Render(layout, changed, saved);
  ZuParameterFile::SLayout reread;
  Require(SameValues(ReadBack(savedBytes, reread), changed));
  return 0;
}
