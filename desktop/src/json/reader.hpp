#pragma once

// Reading records from JSON, from text or from a value parsed beforehand. A record declares its
// fields once (a table); both roads are driven from that table and give the same error texts,
// the text road adding " at line L column C".
//
//   struct Login {
//     std::string token;
//     std::optional<std::int64_t> expire_time;  // optional: absent or null
//     static const json::RecordTable<Login>& Table();
//   };
//   const json::RecordTable<Login>& Login::Table() {
//     // Never destroyed: worker threads may still read records while the exit destroys statics.
//     static const auto* table = new json::RecordTable<Login>{
//         "Login", {json::F<&Login::token>("token"), json::F<&Login::expire_time>("expire_time")}};
//     return *table;
//   }
//   json::FromText<Login>(text); json::FromValue<Login>(value); json::ToText(login);  // json_write.hpp

#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error/app_error.hpp"

namespace korvane::json {

/// A generic parsed value: objects keep their keys in ascending byte order and the last value
/// of a repeated key.
using Value = nlohmann::json;
/// A value whose object keys keep their insertion order (records written back).
using Ordered = nlohmann::ordered_json;

/// The source a record is read from. Every call returns false on failure and leaves the error
/// in error(); the first failure ends the reading.
class Reader {
 public:
  enum class Form { Map, Seq };

  virtual ~Reader() = default;

  virtual bool ReadString(std::string& out) = 0;
  virtual bool ReadBool(bool& out) = 0;
  /// An integer written without fraction or exponent within [min, max]; `type` names it ("i32").
  virtual bool ReadSigned(std::int64_t& out, std::int64_t min, std::int64_t max, const char* type) = 0;
  virtual bool ReadUnsigned(std::uint64_t& out, std::uint64_t max, const char* type) = 0;
  virtual bool ReadF64(double& out) = 0;
  virtual bool ReadAny(Value& out) = 0;
  /// True (and consumed) when the next value is null.
  virtual bool TakeNull(bool& isNull) = 0;

  /// Opens a record: a map read by key or a sequence read by position; `expected` is "struct X".
  virtual bool BeginStruct(const std::string& expected, Form& form) = 0;
  /// Opens a list ("a sequence").
  virtual bool BeginSeq() = 0;
  /// The next key of the open map; `has` false at its end.
  virtual bool NextKey(std::string& key, bool& has) = 0;
  /// Moves to the value of the key just read.
  virtual bool BeginValue() = 0;
  /// Passes over the value of a key that the record does not declare.
  virtual bool SkipValue() = 0;
  /// The next element of the open sequence; `has` false at its end.
  virtual bool NextElement(bool& has) = 0;
  virtual bool EndMap() = 0;
  /// Closes a sequence read as a record of `fields` fields.
  virtual bool EndStructSeq() = 0;
  /// Closes a list read to its end.
  virtual bool EndSeq() = 0;
  /// Fails the open container with a record-level message (missing or duplicate field,
  /// too short an array); always returns false.
  virtual bool FailStruct(std::string message) = 0;

  const JsonError& error() const { return error_; }

 protected:
  JsonError error_;
};

/// How one type is read and written. Specialised for the scalars, optional, vector, the generic
/// value and every record (a type with a static Table()).
template <class T, class Enable = void>
struct Codec;

/// One declared field of record R.
template <class R>
struct Field {
  const char* name;
  bool optional;
  bool (*read)(Reader&, R&);
  void (*write)(Ordered& obj, const char* key, const R&, bool omitAbsent);
  void (*reset)(R&);
  /// A second key that reads into the same field (both in one object count as a duplicate).
  const char* alias = nullptr;

  bool Matches(const std::string& key) const { return key == name || (alias != nullptr && key == alias); }
};

/// The table of a record: its name (for "struct Name") and its fields in declaration order.
template <class R>
struct RecordTable {
  const char* name;
  std::vector<Field<R>> fields;
  /// Absent optional fields are left out when written (instead of null).
  bool omitAbsent = false;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// The field `name` held in member `M` of record R.
template <auto M>
struct FieldOf;
template <class R, class T, T R::*M>
struct FieldOf<M> {
  static Field<R> Make(const char* name) {
    return Field<R>{
        name,
        IsOptional<T>::value,
        [](Reader& r, R& rec) { return Codec<T>::Read(r, rec.*M); },
        [](Ordered& obj, const char* key, const R& rec, bool omitAbsent) {
          if constexpr (IsOptional<T>::value) {
            if (omitAbsent && !(rec.*M)) return;
          }
          obj[key] = Codec<T>::Write(rec.*M);
        },
        [](R& rec) { rec.*M = T{}; },
    };
  }
};

/// Shorthand for a table entry: F<&Record::member>("key").
template <auto M>
auto F(const char* name) {
  return FieldOf<M>::Make(name);
}

template <class T>
concept Record = requires {
  T::Table();
};

// Scalars ------------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static bool Read(Reader& r, std::string& out) { return r.ReadString(out); }
  static Ordered Write(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static bool Read(Reader& r, bool& out) { return r.ReadBool(out); }
  static Ordered Write(bool v) { return v; }
};

template <>
struct Codec<double> {
  static bool Read(Reader& r, double& out) { return r.ReadF64(out); }
  static Ordered Write(double v) { return v; }
};

template <class T>
constexpr const char* IntName() {
  if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else
    return "u64";
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Read(Reader& r, T& out) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = 0;
      if (!r.ReadSigned(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), IntName<T>())) return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = 0;
      if (!r.ReadUnsigned(v, std::numeric_limits<T>::max(), IntName<T>())) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static Ordered Write(T v) { return v; }
};

/// An unsigned size, named "usize" in messages.
struct Usize {
  std::uint64_t value = 0;
  bool operator==(const Usize&) const = default;
};
template <>
struct Codec<Usize> {
  static bool Read(Reader& r, Usize& out) { return r.ReadUnsigned(out.value, UINT64_MAX, "usize"); }
  static Ordered Write(Usize v) { return v.value; }
};

/// Any JSON value, held as parsed.
template <>
struct Codec<Value> {
  static bool Read(Reader& r, Value& out) { return r.ReadAny(out); }
  static Ordered Write(const Value& v) { return Ordered(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool Read(Reader& r, std::optional<T>& out) {
    bool isNull = false;
    if (!r.TakeNull(isNull)) return false;
    if (isNull) {
      out.reset();
      return true;
    }
    T v{};
    if (!Codec<T>::Read(r, v)) return false;
    out = std::move(v);
    return true;
  }
  static Ordered Write(const std::optional<T>& v) { return v ? Codec<T>::Write(*v) : Ordered(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool Read(Reader& r, std::vector<T>& out) {
    if (!r.BeginSeq()) return false;
    std::vector<T> items;
    for (;;) {
      bool has = false;
      if (!r.NextElement(has)) return false;
      if (!has) break;
      T item{};
      if (!Codec<T>::Read(r, item)) return false;
      items.push_back(std::move(item));
    }
    if (!r.EndSeq()) return false;
    out = std::move(items);
    return true;
  }
  static Ordered Write(const std::vector<T>& v) {
    Ordered arr = Ordered::array();
    for (const auto& item : v) arr.push_back(Codec<T>::Write(item));
    return arr;
  }
};

// Records ------------------------------------------------------------------------------------

template <Record R>
struct Codec<R> {
  static bool Read(Reader& r, R& out) {
    const RecordTable<R>& table = R::Table();
    const std::string name = table.name;
    Reader::Form form;
    if (!r.BeginStruct("struct " + name, form)) return false;
    R rec{};
    const std::size_t n = table.fields.size();
    if (form == Reader::Form::Map) {
      std::vector<bool> seen(n, false);
      for (;;) {
        std::string key;
        bool has = false;
        if (!r.NextKey(key, has)) return false;
        if (!has) break;
        std::size_t i = 0;
        while (i < n && !table.fields[i].Matches(key)) ++i;
        if (i == n) {
          if (!r.SkipValue()) return false;
          continue;
        }
        if (seen[i]) return r.FailStruct(std::string("duplicate field `") + table.fields[i].name + "`");
        if (!r.BeginValue() || !table.fields[i].read(r, rec)) return false;
        seen[i] = true;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (seen[i]) continue;
        if (!table.fields[i].optional) return r.FailStruct(std::string("missing field `") + table.fields[i].name + "`");
        table.fields[i].reset(rec);
      }
      if (!r.EndMap()) return false;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        bool has = false;
        if (!r.NextElement(has)) return false;
        if (!has) {
          return r.FailStruct("invalid length " + std::to_string(i) + ", expected struct " + name + " with " +
                              std::to_string(n) + (n == 1 ? " element" : " elements"));
        }
        if (!table.fields[i].read(r, rec)) return false;
      }
      if (!r.EndStructSeq()) return false;
    }
    out = std::move(rec);
    return true;
  }

  static Ordered Write(const R& rec) {
    const RecordTable<R>& table = R::Table();
    Ordered obj = Ordered::object();
    for (const auto& f : table.fields) f.write(obj, f.name, rec, table.omitAbsent);
    return obj;
  }
};

// Entry points -------------------------------------------------------------------------------

/// Reads from JSON text: structural errors, duplicate keys and trailing characters are reported,
/// every message ends with its position.
std::unique_ptr<Reader> TextReader(std::string_view text);
/// After a successful read from text: only whitespace may remain ("trailing characters").
bool FinishText(Reader& r, JsonError* err);
/// Reads out of a parsed value; messages carry no position.
std::unique_ptr<Reader> ValueReader(const Value& value);

template <class T>
Result<T> FromText(std::string_view text) {
  auto r = TextReader(text);
  T out{};
  if (!Codec<T>::Read(*r, out)) return r->error();
  JsonError err;
  if (!FinishText(*r, &err)) return err;
  return out;
}

template <class T>
Result<T> FromValue(const Value& value) {
  auto r = ValueReader(value);
  T out{};
  if (!Codec<T>::Read(*r, out)) return r->error();
  return out;
}

/// Parses text into a generic value by the same rules (last value of a repeated key kept).
Result<Value> ParseText(std::string_view text);

/// The record (or any codec type) as an in-memory value with keys in declaration order.
template <class T>
Ordered ToJson(const T& v) {
  return Codec<T>::Write(v);
}

/// Rust-style display of a floating-point number: positional digits, ".0" on whole values.
std::string DisplayFloat(double v);

}  // namespace korvane::json
