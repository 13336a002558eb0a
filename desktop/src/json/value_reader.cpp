/*
 * Lets code written against Reader take its input from a JSON value in memory. cur_ points at the
 * value the next Read call looks at, and a stack of frames remembers each open container and how
 * far it has been read. The Begin calls for containers push a frame, NextKey and NextElement move
 * cur_ to the next child, and the End calls pop. The reader holds pointers into the value, which
 * must outlive it and stay unchanged meanwhile.
 */
#include <utility>

#include "json/error_text.hpp"
#include "json/reader.hpp"

namespace korvane::json {
namespace {

class ValueRd final : public Reader {
 public:
  explicit ValueRd(const Value& v) : cur_(&v) {}

  bool ReadString(std::string& out) override {
    if (!cur_->is_string()) return Fail(InvalidTypeText(Describe(*cur_), "a string"));
    out = cur_->get<std::string>();
    return true;
  }

  bool ReadBool(bool& out) override {
    if (!cur_->is_boolean()) return Fail(InvalidTypeText(Describe(*cur_), "a boolean"));
    out = cur_->get<bool>();
    return true;
  }

  bool ReadSigned(std::int64_t& out, std::int64_t min, std::int64_t max, const char* type) override {
    // Unsigned is tested first because nlohmann's is_number_integer is true for unsigned values
    // too: in the branch below, a number above the i64 limit would turn negative and could pass
    // the range check. With max 127, a held 200 fails here. The cast needs max to be zero or more.
    if (cur_->is_number_unsigned()) {
      const auto u = cur_->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(max)) return Fail(InvalidValueText(Describe(*cur_), type));
      out = static_cast<std::int64_t>(u);
      return true;
    }
    if (cur_->is_number_integer()) {
      const auto i = cur_->get<std::int64_t>();
      if (i < min || i > max) return Fail(InvalidValueText(Describe(*cur_), type));
      out = i;
      return true;
    }
    return Fail(InvalidTypeText(Describe(*cur_), type));
  }

  bool ReadUnsigned(std::uint64_t& out, std::uint64_t max, const char* type) override {
    if (cur_->is_number_unsigned()) {
      const auto u = cur_->get<std::uint64_t>();
      if (u > max) return Fail(InvalidValueText(Describe(*cur_), type));
      out = u;
      return true;
    }
    if (cur_->is_number_integer()) {
      const auto i = cur_->get<std::int64_t>();
      if (i < 0 || static_cast<std::uint64_t>(i) > max) return Fail(InvalidValueText(Describe(*cur_), type));
      out = static_cast<std::uint64_t>(i);
      return true;
    }
    return Fail(InvalidTypeText(Describe(*cur_), type));
  }

  bool ReadF64(double& out) override {
    if (!cur_->is_number()) return Fail(InvalidTypeText(Describe(*cur_), "f64"));
    out = cur_->get<double>();
    return true;
  }

  bool ReadAny(Value& out) override {
    out = *cur_;
    return true;
  }

  bool TakeNull(bool& isNull) override {
    // Only looks: cur_ stays on the value, so a Read call can follow when it is not null.
    isNull = cur_->is_null();
    return true;
  }

  bool BeginStruct(const std::string& expected, Form& form) override {
    if (cur_->is_object()) {
      form = Form::Map;
    } else if (cur_->is_array()) {
      form = Form::Seq;
    } else {
      return Fail(InvalidTypeText(Describe(*cur_), expected));
    }
    stack_.push_back(Frame{cur_, 0, cur_->begin()});
    return true;
  }

  bool BeginSeq() override {
    if (!cur_->is_array()) return Fail(InvalidTypeText(Describe(*cur_), "a sequence"));
    stack_.push_back(Frame{cur_, 0, cur_->begin()});
    return true;
  }

  bool NextKey(std::string& key, bool& has) override {
    Frame& f = stack_.back();
    has = f.it != f.container->end();
    if (has) {
      // Key and child are taken before the iterator steps on; cur_ then serves the calls that read
      // this value.
      key = f.it.key();
      cur_ = &f.it.value();
      ++f.it;
    }
    return true;
  }

  bool BeginValue() override { return true; }
  // Nothing to skip: NextKey goes by the frame's iterator, wherever cur_ stands.
  bool SkipValue() override { return true; }

  bool NextElement(bool& has) override {
    Frame& f = stack_.back();
    has = f.index < f.container->size();
    if (has) cur_ = &(*f.container)[f.index++];
    return true;
  }

  bool EndMap() override { return Pop(); }

  bool EndStructSeq() override {
    const Frame& f = stack_.back();
    // index counts the elements handed out. An array of 3 with 2 taken fails with "invalid length
    // 3".
    if (f.index < f.container->size()) {
      return Fail("invalid length " + std::to_string(f.container->size()) + ", expected fewer elements in array");
    }
    return Pop();
  }

  bool EndSeq() override { return Pop(); }

  bool FailStruct(std::string message) override { return Fail(std::move(message)); }

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
    Value::const_iterator it;
  };

  bool Fail(std::string message) {
    // A value in memory has no text position, so line and column are 0.
    error_ = JsonError{std::move(message), 0, 0};
    return false;
  }
  bool Pop() {
    cur_ = stack_.back().container;
    stack_.pop_back();
    return true;
  }

  const Value* cur_;
  std::vector<Frame> stack_;
};

}  // namespace

std::unique_ptr<Reader> ValueReader(const Value& value) { return std::make_unique<ValueRd>(value); }

}  // namespace korvane::json
