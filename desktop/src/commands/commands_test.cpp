/*
 * Runs the command handlers directly, without the dispatcher, against a fake server and a test
 * home folder, and compares each outcome as one string. The tests cover argument rejections, the
 * saving and expiry of a login, the need for a token, a full working session, and how server codes
 * and fixed replies reach the page. Faults set on the server replace its normal answers by
 * endpoint name. The steps inside a test often build on each other, because the saved login and
 * the recorded requests carry over from one call to the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/auth.hpp"
#include "commands/device_record.hpp"
#include "commands/stock.hpp"
#include "fake_platform.hpp"
#include "json/writer.hpp"
#include "platform_fixture.hpp"
#include "services/api_client.hpp"
#include "services/storage.hpp"

namespace korvane::commands {
namespace {

namespace fs = std::filesystem;
using fake::Fault;

// The base fixture supplies `server_`, the fake server that records requests, and `home_`, the
// folder the tests work in.
class CommandsTest : public testing_support::PlatformTest {
 protected:
  CommandsTest() : PlatformTest("korvane-cmd") {}

  // The page's call: a command name and its argument object as JSON text.
  static std::string Call(CommandHandler handler, const std::string& name, const std::string& args = "{}") {
    // The third value marks a bytes payload, so calls made here carry JSON. The name serves the
    // rejection texts alone, as the handler is passed in directly.
    CommandCall call{name, nlohmann::json::parse(args), false, nullptr};
    CommandReply reply = handler(call);
    // The prefix puts success and rejection into one string, so a single comparison checks both
    // the outcome and its text.
    return reply.ok ? json::WriteCompact(reply.value) : "reject: " + reply.error;
  }

  // The token has to be known on both sides: the server must accept it, and the storage must hold
  // it for the handlers to send.
  void LogIn() {
    server_.AddToken("tok-A");
    ASSERT_TRUE(testing_support::SaveLogin("tok-A"));
  }

  // Replaces the whole body of the Verify answer, so a test can send shapes the fake server would
  // not produce itself.
  void VerifyReplies(const std::string& body) {
    Fault f;
    f.body = body;
    server_.SetFault("Verify", f);
  }
};

TEST_F(CommandsTest, ArgumentFailures) {
  EXPECT_EQ(
      Call(SendSmsCode, "send_sms_code"),
      "reject: invalid args `mobile` for command `send_sms_code`: command send_sms_code missing required key mobile");
  // Arguments that are an array hold no keys, so they read like an object without the key.
  EXPECT_EQ(
      Call(SendSmsCode, "send_sms_code", "[1]"),
      "reject: invalid args `mobile` for command `send_sms_code`: command send_sms_code missing required key mobile");
  EXPECT_EQ(Call(VerifyLogin, "verify_login", R"({"mobile":"1"})"),
            "reject: invalid args `code` for command `verify_login`: command verify_login missing required key code");
  // Both keys are missing here; mobile is named because it is read first.
  EXPECT_EQ(
      Call(VerifyLogin, "verify_login"),
      "reject: invalid args `mobile` for command `verify_login`: command verify_login missing required key mobile");
  // A key that is present but null gets past the missing-key check and fails in the reader, hence
  // the different text.
  EXPECT_EQ(Call(Remove, "remove", R"({"ids":null})"),
            "reject: invalid args `ids` for command `remove`: invalid type: null, expected a string");
  EXPECT_EQ(Call(Remove, "remove", R"({"ids":["a","b"]})"),
            "reject: invalid args `ids` for command `remove`: invalid type: sequence, expected a string");
  EXPECT_EQ(Call(Inbound, "inbound", R"({"reqList":{}})"),
            "reject: invalid args `reqList` for command `inbound`: invalid type: map, expected a sequence");
  // The payload kind is checked before the arguments, so the null arguments do not turn this into
  // a missing key.
  CommandCall bytes{"remove", nullptr, true, nullptr};
  EXPECT_EQ(Remove(bytes).error,
            "invalid args `ids` for command `remove`: command remove expected a value for key ids but the IPC call "
            "used a bytes payload");

  // The i32 limit is 2147483647, so 2147483648 is an integer of the right type with a wrong value.
  // 1.0 is refused for its type although it is a whole number.
  const std::pair<const char*, const char*> pages[] = {
      {"true", "invalid type: boolean `true`, expected i32"},
      {"1.0", "invalid type: floating point `1.0`, expected i32"},
      {R"("1")", R"(invalid type: string "1", expected i32)"},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
  };
  // The other fields are valid, so the rejection can come from page alone.
  for (const auto& [page, text] : pages) {
    EXPECT_EQ(Call(QueryInboundRecord, "query_inbound_record",
                   std::string(R"({"request":{"keyword":"","bt":"","et":"","page_size":10,"page":)") + page + "}}"),
              std::string("reject: invalid args `request` for command `query_inbound_record`: ") + text);
  }
  // Both values have the wrong type. The error names ecid's 2 although udid is written first:
  // nlohmann::json keeps object keys sorted, so the order in the text is lost.
  const std::string readPhone = R"({"request":{"udid":1,"ecid":2}})";
  EXPECT_EQ(Call(ReadPhone, "read_phone", readPhone),
            "reject: invalid args `request` for command `read_phone`: invalid type: integer `2`, expected a string");
  // An empty object is the right type and fails on a field; null, below, fails on the type itself.
  EXPECT_EQ(Call(ReadPhone, "read_phone", R"({"request":{}})"),
            "reject: invalid args `request` for command `read_phone`: missing field `sku_id`");
  EXPECT_EQ(
      Call(ReadPhone, "read_phone", R"({"request":null})"),
      "reject: invalid args `request` for command `read_phone`: invalid type: null, expected struct ReadPhoneRequest");
  // Nothing reached the server.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CommandsTest, VerifyLoginSavesTheLoginData) {
  // Holds extra keys at two levels: x beside data, and shop_qr and shop_name inside it.
  VerifyReplies(
      R"({"code":0,"data":{"token":"t1","nick_name":"n","expire_time":7200,"shop_qr":"q","shop_name":"s"},"msg":"ok","x":1})");
  // x is dropped because the outer reply is read into a struct, while data is passed on as raw
  // JSON and keeps its extra keys.
  EXPECT_EQ(
      Call(VerifyLogin, "verify_login", R"({"mobile":"13800138000","code":"1234"})"),
      R"({"code":0,"data":{"expire_time":7200,"nick_name":"n","shop_name":"s","shop_qr":"q","token":"t1"},"msg":"ok"})");
  // What was saved is the typed login, so the shop keys are gone.
  EXPECT_EQ(Call(GetAuthStatus, "get_auth_status"), R"({"expire_time":7200,"nick_name":"n","token":"t1"})");

  // Data may also be an array, read by position: expire_time, nick_name, token. The page gets it
  // back as an array, while the status below shows it as named fields.
  VerifyReplies(R"({"code":0,"data":[7200,"n2","t2"],"msg":"ok"})");
  EXPECT_EQ(Call(VerifyLogin, "verify_login", R"({"mobile":"1","code":"1234"})"),
            R"({"code":0,"data":[7200,"n2","t2"],"msg":"ok"})");
  EXPECT_EQ(Call(GetAuthStatus, "get_auth_status"), R"({"expire_time":7200,"nick_name":"n2","token":"t2"})");

  // Nothing is saved for these; the earlier login stays.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"code":0,"data":null,"msg":"m"})", R"({"code":0,"data":null,"msg":"m"})"},
      {R"({"code":0,"data":{"token":"t","nick_name":"n","expire_time":7200.5},"msg":"m"})",
       "reject: 解析登录数据失败: invalid type: floating point `7200.5`, expected i64"},
      {R"({"code":0,"data":{"token":"t","nick_name":"n"},"msg":"m"})",
       "reject: 解析登录数据失败: missing field `expire_time`"},
      {R"({"code":0,"data":[7200,"n"],"msg":"m"})",
       "reject: 解析登录数据失败: invalid length 2, expected struct VerifyData with 3 elements"},
      {R"({"code":0,"data":"x","msg":"m"})",
       R"(reject: 解析登录数据失败: invalid type: string "x", expected struct VerifyData)"},
      {R"({"code":3,"data":null,"msg":"验证码已过期"})", "reject: API 返回错误: 验证码已过期"},
      // A login that is over before it starts.
      {R"({"code":0,"data":{"token":"t","nick_name":"n","expire_time":0},"msg":"登录成功"})",
       "reject: 登录失败: 服务器返回的登录有效期 (expire_time 0 秒) 不在未来"},
      {R"({"code":0,"data":[-1,"n","t"],"msg":"登录成功"})",
       "reject: 登录失败: 服务器返回的登录有效期 (expire_time -1 秒) 不在未来"},
  };
  // The rows fail at different steps: null data skips saving, bad shapes fail in the reader, code
  // 3 is an API error, and 0 and -1 fail the check for a positive lifetime.
  for (const auto& [body, shown] : refused) {
    VerifyReplies(body);
    EXPECT_EQ(Call(VerifyLogin, "verify_login", R"({"mobile":"1","code":"1234"})"), shown) << body;
  }
  // The handler adds no such prefix itself; the text is the API client's error passed on through
  // Fail.
  EXPECT_EQ(Call(VerifyLogin, "verify_login", R"({"mobile":"1","code":"12"})"), "reject: 配置错误: 验证码格式不正确");
  // After all the refusals the second login, t2, is still the stored one.
  EXPECT_EQ(Call(GetAuthStatus, "get_auth_status"), R"({"expire_time":7200,"nick_name":"n2","token":"t2"})");
}

TEST_F(CommandsTest, VerifyLoginThatCannotSave) {
  // HOME will point at a regular file, so no path below it can be created and saving fails with
  // ENOTDIR, number 20.
  const fs::path notAFolder = home_ / "file";
  std::ofstream(notAFolder) << "x";
  ::setenv("HOME", notAFolder.c_str(), 1);
  // An expire_time of 1 is the smallest that passes the lifetime check, so the call gets as far as
  // saving.
  VerifyReplies(R"({"code":0,"data":{"token":"t","nick_name":"n","expire_time":1},"msg":"m"})");
  EXPECT_EQ(Call(VerifyLogin, "verify_login", R"({"mobile":"1","code":"1234"})"),
            "reject: 保存登录信息失败: IO 错误: Not a directory (os error 20)");
}

// The commands whose endpoints carry the saved login's token read it first: without a valid one
// nothing is sent, whatever else is wrong.
TEST_F(CommandsTest, TokenCommandsNeedASavedLogin) {
  // The arguments can all be read, some as arrays by position, so a rejection can come from the
  // login alone. Two of them are used again by index below, so the order matters.
  const std::pair<CommandHandler, const char*> calls[] = {
      {QueryCondition, "{}"},
      {Remove, R"({"ids":"a"})"},
      {Inbound, R"({"reqList":[]})"},
      {QueryInboundRecord, R"({"request":["", "", "", 1, 10]})"},
      {ReadPhone, R"({"request":["","","","","","","","","","","","","","",""]})"},
  };
  ::setenv("API_ENV", "prod", 1);
  ::setenv("API_PROD_BASE_URL", "", 1);
  for (const auto& [handler, args] : calls) {
    EXPECT_EQ(Call(handler, "c", args), "reject: 配置错误: 未找到登录信息") << args;
  }
  // A lifetime of 10 seconds saved 10 seconds ago ends exactly now, which already counts as
  // expired.
  ASSERT_TRUE(storage::SaveAuth({10, "n", "t"}, storage::UnixNow() - 10));
  EXPECT_EQ(Call(QueryInboundRecord, "query_inbound_record", calls[3].second),
            "reject: 配置错误: 登录已过期，请重新登录");
  // The load that found the login expired left none behind, so the next command reports a missing
  // login instead. Swapping these two calls would swap the texts.
  EXPECT_EQ(Call(ReadPhone, "read_phone", calls[4].second), "reject: 配置错误: 未找到登录信息");
  EXPECT_TRUE(server_.Requests().empty());
  ::unsetenv("API_PROD_BASE_URL");
}

// One session in order: the login supplies the token for the calls after it, and the upload
// supplies the id that is then taken into stock.
TEST_F(CommandsTest, RealLoginThenWorkThenLogout) {
  EXPECT_EQ(Call(SendSmsCode, "send_sms_code", R"({"mobile":"13800138000"})"),
            R"({"code":0,"data":null,"msg":"发送成功"})");
  // Ten digits where the accepted number above has eleven.
  EXPECT_EQ(Call(SendSmsCode, "send_sms_code", R"({"mobile":"1380013800"})"), "reject: 配置错误: 手机号格式不正确");
  // Asserted, not just expected, because the following calls need the login saved here.
  ASSERT_NE(Call(VerifyLogin, "verify_login", R"({"mobile":"13800138000","code":"1234"})").find("登录成功"),
            std::string::npos);

  // colorCn is not a field of the request; it checks that unknown keys are accepted but not sent
  // on.
  const std::string reading =
      R"({"request":{"sku_id":"s","serial_number":"SN1","imei1":"i","model_type":"m","system_version":"v",)"
      R"("battery_health":"90","charge_count":"5","sales_model":"M","ecid":"e","udid":"u","jailbreak_status":"false",)"
      R"("activation_status":"Activated","id_lock_status":"无锁","sales_region":"国行","read_time":"2025-03-01 09:05:00","colorCn":"x"}})";
  const std::string uploaded = Call(ReadPhone, "read_phone", reading);
  // The id is the server's choice, so just the start is compared. It must hold before the reply is
  // parsed for the id.
  ASSERT_EQ(uploaded.rfind(R"({"code":0,"data":{"id":")", 0), 0u) << uploaded;
  EXPECT_FALSE(server_.RequestsTo("ReadPhone")[0].HasField("colorCn"));
  const std::string id = nlohmann::json::parse(uploaded)["data"]["id"];

  // The second item lacks condition: nothing is posted.
  EXPECT_EQ(
      Call(Inbound, "inbound",
           R"({"reqList":[{"id":"a","condition":1,"purchase_cost":1,"market_price":1,"sale_price":1},{"id":"b"}]})"),
      "reject: invalid args `reqList` for command `inbound`: missing field `condition`");
  EXPECT_TRUE(server_.RequestsTo("Inbound").empty());
  // The keys stand in another order than above; objects are read by name, so this changes nothing.
  EXPECT_EQ(
      Call(Inbound, "inbound",
           R"({"reqList":[{"sale_price":1,"id":")" + id + R"(","condition":1,"purchase_cost":2,"market_price":3}]})"),
      R"({"code":0,"data":{"suc_total":1},"msg":"入库成功"})");

  const std::string list = Call(QueryInboundRecord, "query_inbound_record",
                                R"({"request":{"keyword":"","bt":"","et":"","page":1,"page_size":10,"extra":true}})");
  // The uploaded phone now shows the state and condition that the inbound call gave it.
  EXPECT_NE(list.find(R"("state":1)"), std::string::npos) << list;
  EXPECT_NE(list.find(R"("condition_cn":"全新"})"), std::string::npos) << list;
  // This command reads no arguments, so an unknown key does not disturb it.
  EXPECT_NE(Call(QueryCondition, "query_condition", R"({"anything":[1]})").find(R"("condition":{"1":"全新")"),
            std::string::npos);
  EXPECT_EQ(Call(Remove, "remove", R"({"ids":""})"), R"({"code":0,"data":null,"msg":"删除成功"})");
  // The form carries the field with the same text the page gave.
  EXPECT_EQ(server_.RequestsTo("Remove")[0].form.at("ids"), "");

  EXPECT_EQ(Call(Logout, "logout"), "null");
  // A second logout finds nothing to delete and still succeeds.
  EXPECT_EQ(Call(Logout, "logout"), "null");
  EXPECT_EQ(Call(GetAuthStatus, "get_auth_status"), "null");
  // Without this the session's earlier requests would fail the final check that nothing was sent.
  server_.ClearRequests();
  for (auto [handler, name] : {std::pair<CommandHandler, const char*>{ReadPhone, "read_phone"},
                               {QueryInboundRecord, "query_inbound_record"},
                               {QueryCondition, "query_condition"}}) {
    // Each command gets arguments it can read, so the missing login is what stops it.
    const std::string args = std::string(name) == "read_phone"             ? reading
                             : std::string(name) == "query_inbound_record" ? R"({"request":["",  "", "", 1, 1]})"
                                                                           : "{}";
    EXPECT_EQ(Call(handler, name, args), "reject: 配置错误: 未找到登录信息") << name;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The same server code can end differently by command: code 5 reaches the page as a value from the
// record query, but as a rejection from Remove.
TEST_F(CommandsTest, RepliesAsTheServerCodeSays) {
  LogIn();
  Fault code5;
  code5.code = 5;
  code5.msg = "x";
  server_.SetFault("QueryInboundRecord", code5);
  EXPECT_EQ(Call(QueryInboundRecord, "query_inbound_record",
                 R"({"request":{"keyword":"","bt":"","et":"","page":1,"page_size":1}})"),
            R"({"code":5,"data":{"list":[],"total":0},"msg":"x"})");
  server_.SetFault("Remove", code5);
  EXPECT_EQ(Call(Remove, "remove", R"({"ids":"1"})"), "reject: API 返回错误: x");
  Fault noData;
  // An answer without the data key is not an error here; the page sees data as null.
  noData.dropData = true;
  server_.SetFault("ReadPhone", noData);
  EXPECT_EQ(Call(ReadPhone, "read_phone", R"({"request":["","","","","","","","","","","","","","",""]})"),
            R"({"code":0,"data":null,"msg":"读取成功"})");
  // Fifteen fields come from the request, which is sent in full even where its values are blank;
  // the sixteenth is not part of the request.
  EXPECT_EQ(server_.RequestsTo("ReadPhone")[0].form.size(), 16u);
}

TEST_F(CommandsTest, FixedReplies) {
  // The request is given by position, and its user name differs from the one replied: the values
  // are checked for shape and otherwise unused.
  EXPECT_EQ(
      Call(Login, "login", R"({"request":["u","p"]})"),
      R"({"success":true,"token":"stub_ticket_zq481","message":"登录成功","user_info":{"id":"12345","username":"admin","display_name":"管理员"}})");
  EXPECT_EQ(Call(Login, "login", R"({"request":["u","p","x"]})"),
            "reject: invalid args `request` for command `login`: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(Call(Login, "login", R"({"request":{"username":"u"}})"),
            "reject: invalid args `request` for command `login`: missing field `password`");

  // A complete device description, used below both in an object request and in an array request.
  const std::string device =
      R"({"deviceName":"d","serialNumber":"s","imei":"i","modelNumber":"m","productType":"p","productVersion":"v",)"
      R"("color":"c","storage":"128GB","batteryHealth":90,"cycleCount":10,"saleArea":"CN"})";
  // This object has five keys for a struct of six fields and is accepted, so one field may be left
  // out by name.
  const std::string stock = Call(SubmitStock, "submit_stock",
                                 R"({"request":{"deviceId":"x","deviceInfo":)" + device +
                                     R"(,"condition":"A","purchaseCost":1,"peerPrice":null}})");
  // Compared up to STOCK_ alone; the rest of the id is left open.
  EXPECT_EQ(stock.rfind(R"({"success":true,"message":"入库成功","stock_id":"STOCK_)", 0), 0u) << stock;
  // This array is one element short too, but elements are read in order, so the empty device fails
  // before the length is noticed.
  EXPECT_EQ(Call(SubmitStock, "submit_stock", R"({"request":["x",{},"A",1,null]})"),
            "reject: invalid args `request` for command `submit_stock`: missing field `deviceName`");
  // With a valid device the same five elements get as far as the length check: an array must hold
  // all six, unlike the object above.
  EXPECT_EQ(Call(SubmitStock, "submit_stock", R"({"request":["x",)" + device + R"(,"A",1,null]})"),
            "reject: invalid args `request` for command `submit_stock`: invalid length 5, expected struct StockRequest "
            "with 6 elements");
  EXPECT_EQ(
      Call(SubmitStock, "submit_stock"),
      "reject: invalid args `request` for command `submit_stock`: command submit_stock missing required key request");
}

}  // namespace
}  // namespace korvane::commands
