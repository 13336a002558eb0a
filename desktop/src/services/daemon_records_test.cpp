/*
 * Checks the daemon records against literal JSON in both directions. Requests are compared as
 * exact text, reply and event lines are parsed straight from text, and payloads are read from an
 * already parsed value. The two ways of reading treat a repeated key differently, so each kind of
 * record is tested the way its cases feed it.
 */
#include "services/daemon_records.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace korvane::services {
namespace {

TEST(DaemonRecordsTest, RequestsLeaveAbsentKeysOut) {
  EXPECT_EQ(EncodeRequest({"i", "ping", std::nullopt, std::nullopt, std::nullopt}), R"({"id":"i","cmd":"ping"})");
  // An empty token is still present, so it is written as ""; only nullopt drops a key.
  EXPECT_EQ(EncodeRequest({"i", "list", std::nullopt, "", json::Value{{"refresh", true}}}),
            R"({"id":"i","cmd":"list","token":"","params":{"refresh":true}})");
  EXPECT_EQ(EncodeRequest({"i", "battery", "u", "t", std::nullopt}),
            R"({"id":"i","cmd":"battery","udid":"u","token":"t"})");
}

TEST(DaemonRecordsTest, ReplyLines) {
  auto bare = json::FromText<DaemonResponse>(R"({"id":"a","success":false})");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare.value().data.is_null());
  EXPECT_EQ(bare.value().error, "");
  // The default of `error` covers a missing key, not a null one; `id` has no default and may not
  // repeat.
  for (const char* bad :
       {R"({"id":"a","success":true,"error":null})", R"({"success":true})", R"({"id":"a","success":true,"id":"b"})"}) {
    EXPECT_FALSE(json::FromText<DaemonResponse>(bad).ok()) << bad;
  }
}

TEST(DaemonRecordsTest, EventLines) {
  auto e = json::FromText<DeviceEvent>(
      R"({"event":"device_detached","timestamp":"2026-01-01T00:00:00+08:00","data":{"udid":"u","b":1,"a":2}})");
  ASSERT_TRUE(e.ok()) << e.error().Display();
  EXPECT_EQ(
      json::WriteCompact(EventForPage(e.value())),
      R"({"eventType":"device_detached","timestamp":"2026-01-01T00:00:00+08:00","data":{"a":2,"b":1,"udid":"u"}})");
  EXPECT_TRUE(json::FromText<DeviceEvent>(R"({"event":"x","timestamp":"t","data":null})").ok());
  // The alias and the name fill one field, so using both counts as a duplicate, reported under the
  // name.
  auto both = json::FromText<DeviceEvent>(R"({"event":"x","eventType":"y","timestamp":"t","data":null})");
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().json()->message, "duplicate field `eventType`");
  auto noData = json::FromText<DeviceEvent>(R"({"event":"x","timestamp":"t"})");
  EXPECT_EQ(noData.error().json()->message, "missing field `data`");
}

TEST(DaemonRecordsTest, ListPayloads) {
  // Parsing to a value keeps the last repeated key, hence "t2". The unknown `cached` is skipped,
  // and the claimed count of 5 gives way to the size of the empty list.
  auto list = json::FromValue<DaemonDeviceListRaw>(
      json::Value::parse(R"({"cached":true,"count":5,"devices":[],"timestamp":"t","timestamp":"t2"})"));
  ASSERT_TRUE(list.ok()) << list.error().Display();
  DaemonDeviceList built = ToDeviceList(std::move(list).value());
  EXPECT_EQ(built.version, "unknown");
  EXPECT_EQ(built.timestamp, "t2");
  EXPECT_EQ(built.count, 0u);
  for (const char* bad :
       {R"({"count":-1,"devices":[],"timestamp":"t"})", R"({"count":1.5,"devices":[],"timestamp":"t"})",
        R"({"count":0,"devices":[],"timestamp":null})", R"({"count":0,"devices":[{}],"timestamp":"t"})"}) {
    EXPECT_FALSE(json::FromValue<DaemonDeviceListRaw>(json::Value::parse(bad)).ok()) << bad;
  }
  // The null is reported although `timestamp` and `batteryInfo` are missing too: present keys are
  // read before absent ones are noticed.
  auto battery = json::FromValue<DaemonBatteryResponseRaw>(json::Value::parse(R"({"deviceInfo":null})"));
  EXPECT_EQ(battery.error().json()->message, "invalid type: null, expected struct DeviceInfo");
}

}  // namespace
}  // namespace korvane::services
