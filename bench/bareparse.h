#pragma once

// The benchmarks' bare parse: expat, created as the library creates it, with
// empty handlers. Header-only; a program includes it once.

#include <expat.h>

#include <string_view>

namespace bareparse {

inline void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
inline void XMLCALL NoEnd(void*, const XML_Char*) {}
inline void XMLCALL NoText(void*, const XML_Char*, int) {}

// Sets the empty handlers on `parser`.
inline void SetEmptyHandlers(XML_Parser parser) {
  XML_SetElementHandler(parser, &NoStart, &NoEnd);
  XML_SetCharacterDataHandler(parser, &NoText);
}

// Parses `utf8` whole; true when expat takes it.
inline bool BareParse(std::string_view utf8) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return false;
  SetEmptyHandlers(parser);
  const bool ok = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

}  // namespace bareparse
