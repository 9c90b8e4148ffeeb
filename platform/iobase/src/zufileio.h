#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/cstringt.h"

// Whole-file reads and atomic replacement of a file, one implementation per platform.
namespace ZuFileIO {

enum class EReadResult { eRead, eMissing, eFailed };

// Reads the whole file, which must be a regular file of at most `maxBytes`.
// Never blocks on a FIFO or device: those are refused before reading. eMissing
// when it does not exist; eFailed with `error` set otherwise. Throws only
// std::bad_alloc.
EReadResult ReadWholeFile(const CStringW& path, std::uint64_t maxBytes, std::string& bytes, CStringW& error);

// The reason given for a file beyond `maxBytes`.
inline CStringW TooLargeText(std::uint64_t maxBytes) {
  CStringW text(L"the file is larger than the limit of ");
  text += std::to_wstring(maxBytes).c_str();
  text += L" bytes";
  return text;
}

// Writes `bytes` to a new file beside `path`, named "<path>.tmp.<pid>.<n>",
// flushes it to disk and renames it over `path`, so that readers see the old
// file or the new one, never a part. On failure the new file is removed,
// `path` is untouched and `error` says why.
bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error);

// Removes the new files that writers of `path` left behind when they died
// before renaming them: those whose process no longer runs. Files of this
// process and of running ones stay. Best effort: failures are ignored.
void RemoveStaleTemporaries(const CStringW& path) noexcept;

// The writer's process id when `name` is "<base>.tmp.<pid>.<n>", as
// WriteFileAtomically names its new file; 0 otherwise.
template <class Char>
std::uint32_t TemporaryWriter(std::basic_string_view<Char> name, std::basic_string_view<Char> base) noexcept {
  constexpr Char kTag[] = {'.', 't', 'm', 'p', '.'};
  const std::basic_string_view<Char> tag(kTag, 5);
  if (name.substr(0, base.size()) != base || name.substr(base.size(), tag.size()) != tag) return 0;
  name.remove_prefix(base.size() + tag.size());
  const auto readNumber = [&name](std::uint64_t& number) {
    std::size_t digits = 0;
    number = 0;
    while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9') {
      number = number * 10 + static_cast<std::uint64_t>(name[digits] - '0');
      ++digits;
    }
    name.remove_prefix(digits);
    return digits != 0;
  };
  std::uint64_t pid = 0;
  std::uint64_t sequence = 0;
  if (!readNumber(pid) || pid > UINT32_MAX || name.empty() || name[0] != '.') return 0;
  name.remove_prefix(1);
  if (!readNumber(sequence) || !name.empty()) return 0;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace ZuFileIO
