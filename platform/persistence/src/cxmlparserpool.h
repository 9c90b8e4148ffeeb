#pragma once

#include <expat.h>

namespace Persistence {

// The parser of one read: created for UTF-8 input named by the caller (so that
// a declaration in the text cannot change it), salted (XmlHashSalt), with no
// handler, user data or option set. A small read takes a parser the library
// keeps between reads, reset to its initial state; a larger one, or one made
// while the kept parsers nearby are in use (a read within a read, many
// threads), takes a parser of its own. Owned by one thread for its lifetime.
//
// The kept parsers are the library's, not a thread's: a thread-local parser
// with a destructor would pin the library on glibc (dlclose does not unload
// while a thread has one pending) and, with MinGW, call into an unloaded DLL
// when a thread outliving the unload exits. They are freed when the library
// is unloaded or the process ends; one in use then is freed by its lease.
class CXmlParserLease {
 public:
  // Throws std::bad_alloc when no parser can be had.
  explicit CXmlParserLease(bool small);
  ~CXmlParserLease();
  CXmlParserLease(const CXmlParserLease&) = delete;
  CXmlParserLease& operator=(const CXmlParserLease&) = delete;

  XML_Parser Get() const noexcept { return m_parser; }

 private:
  XML_Parser m_parser = nullptr;
  struct SSlot* m_slot = nullptr;
};

}  // namespace Persistence
