#pragma once

#include <string>
#include <string_view>

#include "base/cstringt.h"

// Whole-file reads and atomic replacement of a file, one implementation per platform.
namespace ZuFileIO {

enum class EReadResult { eRead, eMissing, eFailed };

// Reads the whole file. eMissing when it does not exist; eFailed with `error` set otherwise.
EReadResult ReadWholeFile(const CStringW& path, std::string& bytes, CStringW& error);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it
// over `path`, so that readers see the old file or the new one, never a part.
// On failure the new file is removed, `path` is untouched and `error` says why.
bool WriteFileAtomically(const CStringW& path, std::string_view bytes, CStringW& error);

}  // namespace ZuFileIO
