#pragma once

#include <array>

#include <QString>

namespace templates {

// The type of a template variable. Behaves like an enumeration (`VariableType::codigo`, switch on it) and
// carries the text it is stored under and the text users see.
class VariableType {
 public:
  enum Value { texto, numero, dataHora, codigo };

  constexpr VariableType(Value v = texto) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // Every value, in declaration order.
  static constexpr std::array<VariableType, 4> values() { return {texto, numero, dataHora, codigo}; }

  // The value whose stored text equals `s` exactly; anything else reads as `texto`, so an unknown type
  // written by a newer client never makes a template unreadable.
  static VariableType fromString(const QString& s);

  QString storedValue() const;
  QString displayText() const;

 private:
  Value value_;
};

}  // namespace templates
