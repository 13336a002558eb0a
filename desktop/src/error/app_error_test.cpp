/*
 * Pins the exact display and debug texts of AppError for every kind, and checks that Result tells
 * a value from an error. The texts are compared whole, so a change to a prefix, an escape or a
 * position format fails here.
 */
#include "error/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvane {
namespace {

TEST(AppErrorTest, DisplayTexts) {
  struct Case {
    AppError err;
    std::string display;
    std::string debug;
  } cases[] = {
      {AppError::CommandFailed("a\nb"), "命令执行失败: a\nb", "CommandFailed(\"a\\nb\")"},
      {AppError::Http("x"), "HTTP 请求错误: x", "Http(\"x\")"},
      {AppError::ApiError(""), "API 返回错误: ", "ApiError(\"\")"},
      {AppError::NoDeviceFound(), "未找到设备", "NoDeviceFound"},
      {AppError::Config("c"), "配置错误: c", "Config(\"c\")"},
      {AppError::Unsupported("u"), "不支持的操作系统或功能: u", "Unsupported(\"u\")"},
      {AppError::Timeout("say \"hi\" \\ now"), "操作超时: say \"hi\" \\ now", "Timeout(\"say \\\"hi\\\" \\\\ now\")"},
      {JsonError{"EOF while parsing a value", 1, 0}, "JSON 解析错误: EOF while parsing a value at line 1 column 0",
       "Json(Error(\"EOF while parsing a value\", line: 1, column: 0))"},
      {JsonError{"expected value", 1, 1}, "JSON 解析错误: expected value at line 1 column 1",
       "Json(Error(\"expected value\", line: 1, column: 1))"},
      {JsonError{"invalid type: null, expected a string", 0, 0}, "JSON 解析错误: invalid type: null, expected a string",
       "Json(Error(\"invalid type: null, expected a string\", line: 0, column: 0))"},
      {IoError::FromErrno(ENOENT), "IO 错误: No such file or directory (os error 2)",
       "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
      {IoError::Other("Other", "stream closed"), "IO 错误: stream closed",
       "Io(Custom { kind: Other, error: \"stream closed\" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.display, c.err.Display());
    EXPECT_EQ(c.debug, c.err.Debug());
  }
}

TEST(AppErrorTest, ResultHoldsValueOrError) {
  Result<int> ok = 5;
  Result<int> bad = AppError::Timeout("t");
  // Works because Result has its own IoError constructor; going through AppError would need two
  // user-defined conversions, which this form of initialisation does not allow.
  Status io = IoError::FromErrno(EACCES);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(5, ok.value());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(AppError::Kind::Timeout, bad.error().kind());
  EXPECT_EQ(AppError::Kind::Io, io.error().kind());
}

}  // namespace
}  // namespace korvane
