/*
 * Pins down the exact text of PhoneError and the two ways of Wrap: extending the same record, or
 * keeping a foreign error as the cause.
 */
#include "pkg/errors/phone_error.hpp"

#include <gtest/gtest.h>

namespace probex::errors {
namespace {

TEST(PhoneErrorTest, TextWithAndWithoutContext) {
  EXPECT_EQ("设备 UDID 为空 (code: 0, type: 9)", NewPhoneError(ErrorTypeEmptyUDID, "设备 UDID 为空")->Text());
  auto err = NewPhoneError(ErrorTypeCommand, "获取电池信息失败");
  err->WithContext("读取设备").WithCode(7);
  EXPECT_EQ("读取设备: 获取电池信息失败 (code: 7, type: 3)", err->Text());
}

TEST(PhoneErrorTest, DetailsDoNotChangeTheText) {
  auto err = NewPhoneError(ErrorTypeScan, "扫描设备失败");
  std::string before = err->Text();
  err->WithDetail("a").WithDetail("b");
  EXPECT_EQ(2u, err->Details().size());
  EXPECT_EQ(before, err->Text());
}

TEST(PhoneErrorTest, WrapOfPhoneErrorPrependsContextInPlace) {
  auto inner = NewPhoneError(ErrorTypeEmptyUDID, "设备 UDID 为空");
  auto once = Wrap(inner, ErrorTypeCommand, "获取电池信息失败");
  EXPECT_EQ(inner.get(), once.get());
  // The separator is added even when the old context is empty, hence the " > " right before the
  // colon.
  EXPECT_EQ("获取电池信息失败 > : 设备 UDID 为空 (code: 0, type: 9)", once->Text());

  inner->WithContext("X");
  // The outermost message comes first, and the types passed to Wrap are ignored for an existing
  // PhoneError.
  auto twice = Wrap(Wrap(inner, ErrorTypeCommand, "M"), ErrorTypeTimeout, "N");
  EXPECT_EQ("N > M > X", twice->Context());
  EXPECT_EQ(ErrorTypeEmptyUDID, twice->Type());
}

TEST(PhoneErrorTest, WrapOfPlainErrorKeepsItAsCauseOnly) {
  ErrorPtr plain = New("exit status 1");
  auto wrapped = Wrap(plain, ErrorTypeCommand, "执行 IORegistry 查询失败");
  // The cause's text is not printed; it is reachable only through Cause().
  EXPECT_EQ("执行 IORegistry 查询失败 (code: 0, type: 3)", wrapped->Text());
  EXPECT_EQ(plain, wrapped->Cause());
  // As must step from the outer text error to its cause to find the record.
  EXPECT_EQ(wrapped, As<PhoneError>(Wrapf("外层: ", wrapped)));
}

}  // namespace
}  // namespace probex::errors
