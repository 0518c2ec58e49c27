#pragma once
// The one record reader and writer, driven by tables. A record is a list of fields (key, kind,
// default); the kind follows from the member it fills. Included only by this module's .cpp files:
// it brings in nlohmann/json.hpp.
//
// Reading a record from a parsed value:
//  - an object: members in the object's key order (byte order for a parsed object), keys matched
//    byte for byte, unknown keys skipped unseen; the first bad value decides the error; afterwards
//    the first required field not seen, in declaration order, fails with "missing field".
//  - an array: one element per field in declaration order; a field with a default may run out
//    of elements, any other running out fails with the length error naming its position; surplus
//    elements fail with "fewer elements in array" after every field was read.
//  - anything else: "invalid type: ..., expected struct Name".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "common/result.hpp"
#include "core/records/value_read.hpp"

namespace records::table {

// A field whose kind the plain kinds do not cover (a nested record).
template <class R>
struct Custom {
  common::Status (*read)(const Json& value, R& into);
  void (*write)(common::JsonWriter& out, const R& from);
  Json (*to_value)(const R& from);
  bool optional;  // an absent key leaves the field absent
};

template <class R>
using Member = std::variant<std::string R::*, std::optional<std::string> R::*, bool R::*, std::optional<bool> R::*,
                            int32_t R::*, std::optional<int32_t> R::*, int64_t R::*, std::optional<int64_t> R::*,
                            uint64_t R::*, std::optional<double> R::*, std::vector<std::string> R::*, Custom<R>>;

template <class R>
struct Field {
  std::string_view key;
  Member<R> member;
  bool has_default = false;  // the value of a default-constructed R
};

template <class R>
struct Record {
  std::string_view name;  // "Group": errors say "struct Group"
  std::span<const Field<R>> fields;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Whether a field may be absent from an object without failing the record.
template <class R>
bool may_be_absent(const Field<R>& field) {
  if (field.has_default) return true;
  return std::visit(
      [](const auto& m) -> bool {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Custom<R>>) {
          return m.optional;
        } else {
          using T = std::remove_cvref_t<decltype(std::declval<R&>().*m)>;
          return is_optional_v<T>;
        }
      },
      field.member);
}

template <class T>
common::Result<T> read_kind(const Json& v) {
  if constexpr (std::is_same_v<T, std::string>) return read_string(v);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return read_optional_string(v);
  else if constexpr (std::is_same_v<T, bool>) return read_bool(v);
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return read_optional_bool(v);
  else if constexpr (std::is_same_v<T, int32_t>) return read_i32(v);
  else if constexpr (std::is_same_v<T, std::optional<int32_t>>) return read_optional_i32(v);
  else if constexpr (std::is_same_v<T, int64_t>) return read_i64(v);
  else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return read_optional_i64(v);
  else if constexpr (std::is_same_v<T, uint64_t>) return read_u64(v);
  else if constexpr (std::is_same_v<T, std::optional<double>>) return read_optional_f64(v);
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return read_string_list(v);
  else static_assert(sizeof(T) == 0, "no reader for this kind");
}

template <class R>
common::Status read_field(const Field<R>& field, const Json& v, R& into) {
  return std::visit(
      [&](const auto& m) -> common::Status {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Custom<R>>) {
          return m.read(v, into);
        } else {
          using T = std::remove_cvref_t<decltype(into.*m)>;
          auto value = read_kind<T>(v);
          if (!value) return common::fail(std::move(value.error()));
          into.*m = std::move(*value);
          return {};
        }
      },
      field.member);
}

// Index of the field named exactly `key`, or fields.size() when none is (skip the member).
template <class R>
std::size_t match_field(const Record<R>& record, std::string_view key) {
  for (std::size_t i = 0; i < record.fields.size(); ++i)
    if (record.fields[i].key == key) return i;
  return record.fields.size();
}

// One member of the object form; `seen` tracks fields already read in this record.
template <class R>
common::Status read_member(const Record<R>& record, std::vector<bool>& seen, std::string_view key, const Json& v,
                           R& into) {
  std::size_t index = match_field(record, key);
  if (index == record.fields.size()) return {};
  if (seen[index]) return common::fail(duplicate_field(key));
  seen[index] = true;
  return read_field(record.fields[index], v, into);
}

// After the last member: the first required field not seen, in declaration order, fails.
template <class R>
common::Status finish_object(const Record<R>& record, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < record.fields.size(); ++i)
    if (!seen[i] && !may_be_absent(record.fields[i])) return common::fail(missing_field(record.fields[i].key));
  return {};
}

template <class R>
std::string positional_name(const Record<R>& record) {
  const std::size_t n = record.fields.size();
  return "struct " + std::string(record.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

template <class R>
common::Result<R> read_object(const Record<R>& record, const Json& object) {
  R out{};
  std::vector<bool> seen(record.fields.size(), false);
  for (const auto& [key, value] : object.items()) {
    auto status = read_member(record, seen, key, value, out);
    if (!status) return common::fail(std::move(status.error()));
  }
  auto status = finish_object(record, seen);
  if (!status) return common::fail(std::move(status.error()));
  return out;
}

template <class R>
common::Result<R> read_array(const Record<R>& record, const Json& array) {
  R out{};
  const std::size_t n = array.size();
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (i < n) {
      auto status = read_field(record.fields[i], array[i], out);
      if (!status) return common::fail(std::move(status.error()));
    } else if (!record.fields[i].has_default) {
      return common::fail(invalid_length(i, positional_name(record)));
    }
  }
  if (n > record.fields.size()) return common::fail(invalid_length(n, "fewer elements in array"));
  return out;
}

template <class R>
common::Result<R> read_record(const Record<R>& record, const Json& v) {
  if (v.is_object()) return read_object(record, v);
  if (v.is_array()) return read_array(record, v);
  return common::fail(invalid_type(v, "struct " + std::string(record.name)));
}

// Writing: every field in declaration order, absent values and non-finite floats as null.
template <class R>
void write_fields(const Record<R>& record, const R& from, common::JsonWriter& out) {
  for (const auto& field : record.fields) {
    out.key(field.key);
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, Custom<R>>) {
            m.write(out, from);
          } else {
            using T = std::remove_cvref_t<decltype(from.*m)>;
            if constexpr (std::is_same_v<T, std::vector<std::string>>) {
              out.begin_array();
              for (const auto& text : from.*m) out.value(text);
              out.end_array();
            } else {
              out.value(from.*m);
            }
          }
        },
        field.member);
  }
}

template <class R>
void write_record(const Record<R>& record, const R& from, common::JsonWriter& out) {
  out.begin_object();
  write_fields(record, from, out);
  out.end_object();
}

template <class R>
std::string record_to_json(const Record<R>& record, const R& from) {
  common::JsonWriter out;
  write_record(record, from, out);
  return out.take();
}

template <class T>
Json kind_to_value(const T& v) {
  if constexpr (is_optional_v<T>) {
    return v ? kind_to_value(*v) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
  } else {
    return Json(v);
  }
}

// The record as an in-memory JSON object; its keys sort themselves in byte order.
template <class R>
Json record_to_value(const Record<R>& record, const R& from) {
  Json out = Json::object();
  for (const auto& field : record.fields) {
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, Custom<R>>) out[std::string(field.key)] = m.to_value(from);
          else out[std::string(field.key)] = kind_to_value(from.*m);
        },
        field.member);
  }
  return out;
}

}  // namespace records::table
