/*
 * Makes an error reply by filling an error DTO, writing it as XML into a stream and adding its
 * type name.
 */
#include "sreply.h"

#include "base/cbstreamwriteasciistring.h"
#include "dto/cdtoerror.h"
#include "persistence/cwriterxml.h"

SReply SReply::Error(std::int32_t id, const std::wstring& text) {
  Dto::CDtoError error;
  error.SetId(id);
  error.SetText(CStringW(text));
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(error);
  return SReply{L"Dto.CDtoError", stream.GetString().Str()};
}
