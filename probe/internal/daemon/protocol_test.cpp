/*
 * Pins down the line protocol in both directions. Requests go through DecodeRequest and are
 * checked field by field or for refusal; responses and events go through ToJson and the Line
 * helper and are compared as exact text, so key order and escaping count as well.
 */
#include "internal/daemon/protocol.hpp"

#include <gtest/gtest.h>

namespace probex::daemon {
namespace {

std::string Line(const json::Value& v) { return EncodeLine(v).value(); }

TEST(ProtocolTest, DecodesRequests) {
  auto r = DecodeRequest(R"({"id":"1","cmd":"list","udid":null,"token":"T","params":{"refresh":true},"other":{}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ("1", r.value().ID);
  EXPECT_EQ("list", r.value().Cmd);
  EXPECT_EQ("", r.value().UDID);
  EXPECT_EQ("T", r.value().Token);
  EXPECT_TRUE(r.value().WantsRefresh());

  struct Case {
    const char* params;
    bool refresh;
  };
  // Only a lower-case key holding the boolean true asks for a refresh; every other shape must
  // still decode without an error.
  for (Case c : {Case{"null", false},
                 {"true", false},
                 {R"({"refresh":"true"})", false},
                 {R"({"refresh":1})", false},
                 {R"({"refresh":false})", false},
                 {R"({"Refresh":true})", false},
                 {R"({"refresh":true})", true}}) {
    auto req = DecodeRequest(std::string(R"({"cmd":"list","params":)") + c.params + "}");
    ASSERT_TRUE(req.ok()) << c.params;
    EXPECT_EQ(c.refresh, req.value().WantsRefresh()) << c.params;
  }
}

TEST(ProtocolTest, RefusesWhatIsNotOneRequestObject) {
  // The faults come from different steps: broken or doubled JSON and the invalid UTF-8 byte fail
  // in the parser, null and [] at the object check, and a number or list in a text field at
  // ReadText.
  for (const char* line : {"", " ", "null", "[]", "\"ping\"", "{", "{}{}", R"({"id":1})", R"({"cmd":["ping"]})",
                           R"({"udid":{}})", R"({"token":false})", "{\"id\":\"\xff\"}"}) {
    auto r = DecodeRequest(line);
    EXPECT_FALSE(r.ok()) << line;
    if (!r.ok()) {
      EXPECT_FALSE(r.error()->Text().empty());
    }
  }
}

TEST(ProtocolTest, ResponseAndEventLines) {
  EXPECT_EQ(R"({"id":"a","success":false,"data":null,"error":"未知命令: x\u003c\u003e\u0026"})",
            Line(ToJson(Response::Fail("a", "未知命令: x<>&"))));
  json::Value data = json::Value::object();
  // Added as b, then a, to show that keys keep their insertion order and are not sorted.
  data["b"] = 1;
  data["a"] = 2;
  EXPECT_EQ(R"({"id":"","success":true,"data":{"b":1,"a":2}})", Line(ToJson(Response::Ok("", data))));
  EXPECT_EQ(R"({"event":"device_detached","timestamp":"t","data":{"udid":"u"}})",
            Line(ToJson(DeviceEvent{kDeviceDetached, "t", json::Value{{"udid", "u"}}})));
  // The 123 ms past the second must vanish from the event time yet survive in plain FormatTime.
  auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  std::string t = EventTime(when);
  EXPECT_EQ(std::string::npos, t.find('.')) << t;
  EXPECT_NE(std::string::npos, json::FormatTime(when).find(".123")) << "the fraction is only dropped for events";
}

}  // namespace
}  // namespace probex::daemon
