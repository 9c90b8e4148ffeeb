#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/cbtext.h"
#include "base/cstringt.h"
#include "persistence/ifieldwriter.h"
#include "persistence/iserializable.h"

namespace xmltest {

enum class EFieldKind { Text, Int32, UInt32, Int64, Bool, Object };

// One field as an object hands it to a writer.
struct SRecordedField {
  std::string name;  // the element's name
  EFieldKind kind;
  std::string value;                   // UTF-8; a number in decimal, a bool "true" or "false"; empty for an object
  std::vector<SRecordedField> fields;  // an object's own fields

  bool operator==(const SRecordedField& other) const = default;
};

// Records the fields an object writes, each object of a list as one Object entry.
class CFieldRecorder final : public Persistence::IFieldWriter {
 public:
  void Field(const wchar_t* name, const CStringW& value) override {
    Add(name, EFieldKind::Text, Cb::WideToUtf8(value.View()));
  }
  void Field(const wchar_t* name, std::int32_t value) override { Add(name, EFieldKind::Int32, std::to_string(value)); }
  void Field(const wchar_t* name, std::uint32_t value) override {
    Add(name, EFieldKind::UInt32, std::to_string(value));
  }
  void Field(const wchar_t* name, std::int64_t value) override { Add(name, EFieldKind::Int64, std::to_string(value)); }
  void Field(const wchar_t* name, bool value) override { Add(name, EFieldKind::Bool, value ? "true" : "false"); }
  void Object(const wchar_t* name, const Persistence::ISerializable& object) override {
    CFieldRecorder inner;
    object.WriteFields(inner);
    Add(name, EFieldKind::Object, {});
    m_fields.back().fields = std::move(inner.m_fields);
  }

  std::vector<SRecordedField>& Fields() { return m_fields; }

 private:
  void Add(const wchar_t* name, EFieldKind kind, std::string value) {
    m_fields.push_back({Cb::WideToUtf8(name), kind, std::move(value), {}});
  }

  std::vector<SRecordedField> m_fields;
};

// The fields of `object`, in the order it writes them.
inline std::vector<SRecordedField> RecordFields(const Persistence::ISerializable& object) {
  CFieldRecorder recorder;
  object.WriteFields(recorder);
  return std::move(recorder.Fields());
}

}  // namespace xmltest
