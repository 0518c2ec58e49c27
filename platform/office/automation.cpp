/*
 * Builds the values Variant's factories return, clears and hands on what a Variant owns, and
 * converts text between UTF-8 and UTF-16 through ICU. Only the field that matches type_ carries
 * meaning, but clear and take keep every field in step.
 */
#include "platform/office/automation.hpp"

#include <unicode/unistr.h>

namespace platform::office {

Variant Variant::i2(int16_t v) {
  Variant out;
  out.type_ = VarType::I2;
  out.i2_ = v;
  return out;
}

Variant Variant::i4(int32_t v) {
  Variant out;
  out.type_ = VarType::I4;
  out.i4_ = v;
  return out;
}

Variant Variant::r8(double v) {
  Variant out;
  out.type_ = VarType::R8;
  out.r8_ = v;
  return out;
}

Variant Variant::boolean(bool v) {
  Variant out;
  out.type_ = VarType::Bool;
  out.bool_ = v;
  return out;
}

Variant Variant::error(HResult code) {
  Variant out;
  out.type_ = VarType::Error;
  out.scode_ = code;
  return out;
}

Variant Variant::bstr(std::u16string text) {
  Variant out;
  out.type_ = VarType::Bstr;
  // An empty text leaves bstr_ unset, so as_bstr gives nullptr exactly as for null_bstr.
  if (!text.empty()) out.bstr_ = std::move(text);
  return out;
}

Variant Variant::null_bstr() {
  Variant out;
  out.type_ = VarType::Bstr;
  return out;
}

Variant Variant::dispatch(Dispatch* adopted) {
  Variant out;
  out.type_ = VarType::Dispatch;
  out.dispatch_ = adopted;
  return out;
}

void Variant::clear() {
  // Releases the one reference this Variant owns; with dispatch_ then null, a second clear
  // releases nothing.
  if (dispatch_) dispatch_->release();
  dispatch_ = nullptr;
  bstr_.reset();
  type_ = VarType::Empty;
  i2_ = 0;
  i4_ = 0;
  r8_ = 0;
  bool_ = false;
  scode_ = 0;
}

void Variant::take(Variant& other) noexcept {
  type_ = other.type_;
  i2_ = other.i2_;
  i4_ = other.i4_;
  r8_ = other.r8_;
  bool_ = other.bool_;
  scode_ = other.scode_;
  bstr_ = std::move(other.bstr_);
  dispatch_ = other.dispatch_;
  // Nulling the source's reference and text leaves it Empty, so its destructor's clear releases
  // nothing a second time.
  other.dispatch_ = nullptr;
  other.bstr_.reset();
  other.type_ = VarType::Empty;
}

std::u16string to_utf16(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  return std::u16string(u.getBuffer(), size_t(u.length()));
}

std::string from_utf16(std::u16string_view text) {
  icu::UnicodeString u(text.data(), int32_t(text.size()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace platform::office
