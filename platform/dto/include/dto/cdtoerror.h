#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// An error reply: the service's error id and its description.
// Type name "Dto.CDtoError".
class DTO_API CDtoError : public IDto {
 public:
  CDtoError();
  // Copies every field; the copy shares no text with the original.
  CDtoError(const CDtoError& other);
  CDtoError& operator=(const CDtoError& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoError(CDtoError&& other) noexcept = default;
  CDtoError& operator=(CDtoError&& other) noexcept = default;
  ~CDtoError() override;

  // True when every field is equal.
  bool operator==(const CDtoError& other) const;
  bool operator!=(const CDtoError& other) const;

  // The error id; 0 for none.
  std::int32_t GetId() const { return m_id; }
  void SetId(std::int32_t id) { m_id = id; }

  // The service's description of the error.
  CStringW GetText() const { return m_text; }
  void SetText(const CStringW& text) { m_text = text; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  std::int32_t m_id = 0;
  CStringW m_text;
};

}  // namespace Dto
