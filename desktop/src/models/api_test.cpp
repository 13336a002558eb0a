/*
 * Reads reply records from JSON text and writes them back, pinning key order, the treatment of
 * missing keys and the exact error texts.
 */
#include "models/api.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace korvane::api {
namespace {

// Folds success and failure into one string, so each case needs a single comparison; T selects the
// record table used.
template <class T>
std::string ReadOrError(const std::string& text) {
  auto read = json::FromText<T>(text);
  return read.ok() ? json::ToText(read.value()) : read.error().Display();
}

// The reply records share one shape: their keys, their order when written, and their own name in
// reading errors.
TEST(ReplyRecordsTest, ReadAndWriteTheThreeKeysUnderTheirOwnName) {
  // The unknown key x is dropped, and the keys inside the free-form `data` come out sorted.
  EXPECT_EQ(ReadOrError<SendSmsResponse>(R"({"msg":"ok","data":{"b":1,"a":2},"code":0,"x":1})"),
            R"({"code":0,"data":{"a":2,"b":1},"msg":"ok"})");
  // Column 19 is the closing brace, where the absence becomes certain.
  EXPECT_EQ(ReadOrError<SendSmsResponse>(R"({"code":0,"msg":""})"),
            "JSON 解析错误: missing field `data` at line 1 column 19");
  // An optional `data` may be missing and is written as null.
  EXPECT_EQ(ReadOrError<VerifyResponse>(R"({"code":1,"msg":"no"})"), R"({"code":1,"data":null,"msg":"no"})");
  EXPECT_EQ(ReadOrError<ReadPhoneResponse>(R"({"code":0,"data":{"id":"r1","state":2},"msg":""})"),
            R"({"code":0,"data":{"id":"r1","state":2},"msg":""})");
  EXPECT_EQ(ReadOrError<InboundResponse>(R"([0,{"suc_total":3},"m"])"),
            R"({"code":0,"data":{"suc_total":3},"msg":"m"})");
  EXPECT_EQ(ReadOrError<QueryConditionResponse>("true"),
            "JSON 解析错误: invalid type: boolean `true`, expected struct QueryConditionResponse at line 1 column 4");
  // Column 16 ends the second "code" key.
  EXPECT_EQ(ReadOrError<RemoveResponse>(R"({"code":0,"code":1,"msg":""})"),
            "JSON 解析错误: duplicate field `code` at line 1 column 16");
  EXPECT_EQ(ReadOrError<QueryInboundRecordResponse>(R"({"code":0,"data":{"list":[],"total":0}})"),
            "JSON 解析错误: missing field `msg` at line 1 column 39");
}

}  // namespace
}  // namespace korvane::api
