#pragma once

#include "dto/dto_export.h"
#include "persistence/iserializable.h"

namespace Dto {

// A data transfer object: a plain record that a service sends or is sent, with
// an XML form whose root element is the type name (docs/xml-form.md).
// DTOs are values; they share nothing, and one object must not be read into or
// written from by two threads at once.
class DTO_API IDto : public Persistence::ISerializable {
 public:
  ~IDto() override;

  // The class's type name, e.g. L"Dto.CDtoPatientData"; static text.
  virtual const wchar_t* GetTypeName() const = 0;

  // The root element of the XML form: GetTypeName().
  const wchar_t* GetElementName() const final;

 protected:
  IDto() = default;
  // Copied and assigned by the derived records.
  IDto(const IDto&) = default;
  IDto& operator=(const IDto&) = default;
};

}  // namespace Dto
