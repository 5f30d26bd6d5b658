// The VARIANTs of UI Automation's property values and change events. One handed out
// through an out parameter belongs to the client; one this side keeps is held by a
// KeptVariant, which clears what it holds (a string's memory).
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

#include "platform/win32/utf16.hpp"

namespace toolkit::uia {

// A VARIANT of the type, its value still to be set.
inline VARIANT variant_of(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  return v;
}

inline VARIANT bstr_variant(const std::string& text) {
  VARIANT v = variant_of(VT_BSTR);
  v.bstrVal = SysAllocString(platform::win32::utf8_to_utf16(text).c_str());
  return v;
}

inline VARIANT bool_variant(bool b) {
  VARIANT v = variant_of(VT_BOOL);
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

inline VARIANT int_variant(int i) {
  VARIANT v = variant_of(VT_I4);
  v.lVal = i;
  return v;
}

inline VARIANT double_variant(double d) {
  VARIANT v = variant_of(VT_R8);
  v.dblVal = d;
  return v;
}

// A VARIANT of this side's own, cleared when dropped.
class KeptVariant {
 public:
  explicit KeptVariant(VARIANT adopted) noexcept : v_(adopted) {}
  KeptVariant(const KeptVariant&) = delete;
  KeptVariant& operator=(const KeptVariant&) = delete;
  ~KeptVariant() { VariantClear(&v_); }
  [[nodiscard]] const VARIANT& get() const noexcept { return v_; }

 private:
  VARIANT v_;
};

}  // namespace toolkit::uia
