#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/cbcheckreturn.h"
#include "base/cbsingleton.h"
#include "base/cbvariant.h"
#include "base/cstringt.h"
#include "iobase/iobase_export.h"
#include "iobase/zucparameterfileexception.h"

// The parameter store: typed values (CbVariant) by wide key, optionally kept
// in a settings file that a person can edit.
//
// Keys are compared exactly (case matters) and must not be empty. A value must
// not be null, and every key and text value must be one the settings file can
// carry: any Unicode characters and lone surrogate code units (values beyond
// U+10FFFF, possible only with a 32-bit wchar_t, are refused).
//
// Settings file form (UTF-8, LF or CRLF line ends, an optional byte order mark):
//
//   # A comment runs from '#' to the line end; blank lines are ignored.
//   TalvorServerIpAddress = uint32:167772161
//   TalvorServerModeIsAuto = bool:true      # a comment may follow the value
//   "key with spaces" = string:"two\nlines, a \"quote\" and a \\"
//
// One entry per line: key '=' type ':' value, with spaces or tabs allowed
// between the parts. A key of only ASCII letters, digits, '_', '.' and '-' may
// stand bare; any other key stands in double quotes. Types are the names of
// CbVariant::TypeName: bool (true/false), int32, int64, uint32, uint64 (decimal,
// a '-' only for the signed ones), double (decimal or exponent form, inf, nan)
// and string (always in double quotes). In quotes, \" \\ \n \r \t \uXXXX and
// \UXXXXXXXX are escapes; other text stands as it is, a raw control character
// other than tab is refused. A \u escape of a surrogate stands for that one code
// unit. A key may occur once per file.
//
// Saving keeps the comments, blank lines, line ends, byte order mark and order
// of the file read last: an entry whose value did not change keeps its text, a
// changed one is rewritten in place, a removed one is dropped, new keys are
// appended in key order. Saving what was read writes the same bytes.
//
// Threads: every operation may be called from any thread. Reads share a lock;
// changes, loads and saves take it alone, so a save writes a consistent state
// and the file and the memory change together.
class IOBASE_API ZuCParameterManagerCore {
 public:
  // The largest settings file read or written, in bytes. A larger file is
  // refused on reading; a change whose file would be larger is not saved.
  static constexpr std::uint64_t kMaxFileBytes = 1024 * 1024;

  // An empty store with no file attached. The process-wide store is
  // CbSingleton<ZuCParameterManagerCore>::GetInstance(); plain objects serve tests and tools.
  ZuCParameterManagerCore();
  ~ZuCParameterManagerCore();
  ZuCParameterManagerCore(const ZuCParameterManagerCore&) = delete;
  ZuCParameterManagerCore& operator=(const ZuCParameterManagerCore&) = delete;

  // True and the value when `key` is stored; false, with `value` untouched, otherwise.
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> GetParameterValue(const CStringT<wchar_t>& key,
                                                                   CbVariant& value) const;

  // Stores `value` under `key`, replacing what was there. With a file attached
  // the store is saved at once. False, with the store and the file as they
  // were, when the key or value is refused (see above) or the save fails.
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> SetParameterValue(const CStringT<wchar_t>& key,
                                                                   const CbVariant& value);

  // Removes `key`, saving as SetParameterValue does. False when it is not stored
  // or the save fails (then it stays stored).
  [[nodiscard]] bool RemoveParameter(const CStringW& key);

  // Removes every value, saving as SetParameterValue does. False, with the
  // values kept, when the save fails.
  [[nodiscard]] bool Clear();

  // The stored keys in ascending order.
  std::vector<CStringW> GetKeys() const;

  // Replaces the stored values with those of the settings file at `path`.
  // All or nothing: on any fault the store is unchanged and
  // ZuCParameterFileException names the file, the line and the reason. Only a
  // regular file of at most kMaxFileBytes is read; a FIFO, a device or a folder
  // is refused without waiting, and so is running out of memory.
  // A missing file is a fault here. The attached file, if any, stays attached
  // and is not written.
  void LoadFromFile(const CStringW& path);

  // Writes the values to `path` atomically: a new file beside it is written,
  // flushed and renamed over the old one, so that the old file stays whole
  // when anything fails. New files that dead writers left beside `path` are
  // removed first. Throws ZuCParameterFileException on failure.
  void SaveToFile(const CStringW& path);

  // Loads `path` as LoadFromFile does, a missing file giving an empty store, and
  // from then on saves to it after every successful change; removes new files
  // that dead writers left beside it. On a fault throws
  // ZuCParameterFileException and leaves the store and its attachment as they were.
  void AttachFile(const CStringW& path);

  // Stops saving to the attached file; the values stay.
  void DetachFile() noexcept;

  // The attached file's path; empty when none is attached.
  CStringW GetAttachedFile() const;

 private:
  struct SState;
  std::unique_ptr<SState> m_state;
};

template <>
// The process-wide store; it lives in the parameter store library.
IOBASE_API ZuCParameterManagerCore& CbSingleton<ZuCParameterManagerCore>::GetInstance();
