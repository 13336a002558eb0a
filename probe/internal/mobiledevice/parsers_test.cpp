/*
 * Pins down the parsers that turn device tool output into values, using recorded replies and small
 * hand-made texts. The tests go from single numbers and truth values, through "key: value" lines
 * and device lists, to the two property-list readers. Many rows record how damaged or odd input is
 * treated, and callers see those results, so a changed expectation here is a change in behaviour.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fake_devices.hpp"
#include "internal/mobiledevice/model_name.hpp"
#include "internal/mobiledevice/plist_reader.hpp"
#include "internal/mobiledevice/text_output.hpp"
#include "internal/mobiledevice/value_parse.hpp"

namespace probex::mobiledevice {
namespace {

using fake_idevice::ReadData;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Puts a '\r' before each '\n' to imitate Windows line ends. The input should have plain '\n'
// ends, or they would get a second '\r'.
std::string ToCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ValueParseTest, ParseSize) {
  // Reading starts after leading blanks and stops at the first character that is not a digit, so
  // "12 GB" is 12. A minus is accepted but a plus is not: "+7" gives 0. Numbers too large for 64
  // bits stop at the nearest limit instead of wrapping round.
  struct Case {
    const char* text;
    std::int64_t want;
  } cases[] = {
      {"12 GB", 12},
      {"GB", 0},
      {"-5", -5},
      {"  31698497536\r\n", 31698497536},
      {"", 0},
      {"-", 0},
      {"+7", 0},
      {"12abc", 12},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, ParseSize(c.text)) << '"' << c.text << '"';
}

TEST(ValueParseTest, ParseFloat64) {
  // Stricter than ParseSize about the start: " 5" gives 0 because blanks are not skipped. A second
  // point or an exponent ends the number, so "1.2.3" is 1.2 and "1e3" is 1.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"25.5", 25.5}, {"1.2.3", 1.2}, {"-0.5", -0.5}, {"-.5", -0.5},   {"1e3", 1},
      {" 5", 0},      {"", 0},        {"7", 7},       {"0.25x", 0.25},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, ParseFloat64(c.text)) << '"' << c.text << '"';
}

TEST(ValueParseTest, ParseBool) {
  // Texts are compared without regard to case or surrounding blanks, so " TRUE\r" from a Windows
  // line counts as true.
  struct Case {
    Value value;
    bool want;
  } accepted[] = {
      {std::string("Yes"), true},
      {std::string(" TRUE\r"), true},
      {std::string("on"), true},
      {std::string("1"), true},
      {std::string("off"), false},
      {std::string("No"), false},
      {std::string("0"), false},
      {true, true},
      {false, false},
  };
  for (const auto& c : accepted) {
    auto r = ParseBool(c.value);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(c.want, r.value());
  }
  // The error quotes the text after trimming and lower-casing, hence "maybe" for " Maybe ".
  EXPECT_EQ("无法解析布尔值: maybe (code: 0, type: 3)", ParseBool(std::string(" Maybe ")).error()->Text());
  // Only the text "1" means true; the integer 1 and the real 1.0 are refused for their type.
  EXPECT_EQ("不支持的布尔值类型 (code: 0, type: 3)", ParseBool(std::int64_t{1}).error()->Text());
  EXPECT_EQ("不支持的布尔值类型 (code: 0, type: 3)", ParseBool(1.0).error()->Text());
}

TEST(TextOutputTest, IdentityLinesOfRealPhones) {
  const std::string full = ReadData("real/iphone7-ios13/ideviceinfo.txt");
  // The same reading with plain line ends, with Windows line ends and with blank lines around it
  // must give the same map.
  for (const std::string& text : {full, ToCRLF(full), "\n\n" + full + "\n\n"}) {
    DomainMap m = ParseKeyValueLines(text);
    EXPECT_EQ("iPhone9,1", m["ProductType"]);
    EXPECT_EQ("a4:5e:60:3c:b2:41", m["BluetoothAddress"]);  // colons stay in the value
    EXPECT_EQ("28800.000000", m["TimeZoneOffsetFromUTC"]);
    EXPECT_EQ("com.apple.ChinaTelecom_USIM_cn", m["CFBundleIdentifier"]);  // nested entries flattened
    EXPECT_EQ("", m["BasebandKeyHashInformation"]);                        // container header
    EXPECT_EQ("1", m["0"]);                                                // last array element wins
    EXPECT_EQ("CH/A", m["RegionInfo"]);
    // count is used for absent keys because operator[] would insert them.
    EXPECT_EQ(0u, m.count("PasscodeEnabled"));
    EXPECT_EQ(0u, m.count(""));
  }
  // Header lines keep a trailing blank in this copy; a device name with a typographic apostrophe.
  DomainMap a12 = ParseKeyValueLines(ReadData("real/iphone-a12-ios12-truncated/ideviceinfo.txt"));
  EXPECT_EQ("", a12["CarrierBundleInfoArray[1]"]);
  EXPECT_EQ("Rajendran Kovalli\u2019s iPhone", a12["DeviceName"]);
  DomainMap locked = ParseKeyValueLines(ReadData("real/iphone7plus-ios13-locked/ideviceinfo-simple.txt"));
  EXPECT_EQ("<uuid>", locked["UntrustedHostBUID"]);
  EXPECT_EQ(0u, locked.count("ActivationState"));
  DomainMap dual = ParseKeyValueLines(ReadData("real/iphonexs-dualimei-fragment/ideviceinfo-fragment.txt"));
  EXPECT_EQ("35XXXXXXXXXXXXXXXX", dual["InternationalMobileEquipmentIdentity2"]);
  EXPECT_EQ("", dual["MobileSubscriberCountryCode"]);
}

TEST(TextOutputTest, LinesWithoutKeys) {
  // The leading blank of " A" is trimmed, so both lines set A and the later 2 wins. A line without
  // a colon is skipped, "B:" keeps an empty value, and the line with nothing before its colon is
  // dropped.
  DomainMap m = ParseKeyValueLines(": lost\nno colon here\n A: 1\nA: 2\nB:\n");
  EXPECT_EQ((DomainMap{{"A", "2"}, {"B", ""}}), m);
  // The domain reader keeps a line that begins with a colon under the empty key.
  EXPECT_EQ((DomainMap{{"", "lost"}, {"A", "2"}, {"B", ""}}),
            ParseDomainLines(": lost\nno colon here\n A: 1\nA: 2\nB:\n"));
}

TEST(TextOutputTest, DeviceList) {
  EXPECT_EQ(std::vector<std::string>{"f05248d2c7f39a76c08e9fd3f485bed54d6f99b5"},
            ParseDeviceList(ReadData("real/idevice_id/idevice_id-l-one-device.txt")));
  // Blank lines vanish and blanks around an entry are trimmed, while the order of the entries is
  // kept.
  EXPECT_EQ((std::vector<std::string>{"a", "00008030-001B7D4C2A96402E"}),
            ParseDeviceList("\r\n a \r\n\r\n\r\n00008030-001B7D4C2A96402E\r\n"));
  EXPECT_TRUE(ParseDeviceList(ReadData("real/errors/idevice_id-l-no-devices.txt")).empty());
}

TEST(TextOutputTest, ValueFromKeyOutput) {
  // The text up to the first colon is taken as the key and later colons belong to the value. This
  // applies to a bare value too, so "10:20" gives "20"; text without a colon is returned whole,
  // trimmed.
  EXPECT_EQ("1:2", ValueFromKeyOutput("Key: 1:2\n"));
  EXPECT_EQ("20", ValueFromKeyOutput("10:20"));
  EXPECT_EQ("iPhone9,1", ValueFromKeyOutput("iPhone9,1\r\n"));
}

TEST(TextOutputTest, IDLock) {
  // fm-activation-locked decides before ActivationState: the first row is locked although its
  // state is Activated. The known texts must match in case, so "yes" is passed through as it
  // stands. ActivationState is used only when the lock key is absent, and with neither the answer
  // is empty.
  struct Case {
    DomainMap info;
    const char* want;
  } cases[] = {
      {{{"fm-activation-locked", "WUVT"}, {"ActivationState", "Activated"}}, "有锁"},
      {{{"fm-activation-locked", "YES"}}, "有锁"},
      {{{"fm-activation-locked", "Tk8="}}, "无锁"},
      {{{"fm-activation-locked", "NO"}}, "无锁"},
      {{{"fm-activation-locked", "yes"}, {"ActivationState", "Activated"}}, "yes"},
      {{{"ActivationState", "Unactivated"}}, "Unactivated"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, IDLockFromInfo(c.info));
  EXPECT_EQ("Unactivated",
            IDLockFromInfo(ParseKeyValueLines(ReadData("real/iphone11-ios13-unactivated-truncated/ideviceinfo.txt"))));
}

TEST(ModelNameTest, TableAndUnknownTypes) {
  struct Case {
    const char* type;
    const char* name;
  } cases[] = {
      {"iPhone12,1", "iPhone 11"},
      {"iPhone12,8", "iPhone SE (2nd generation)"},
      {"iPhone13,2", "iPhone 12"},
      {"iPhone14,2", "iPhone 13 Pro"},
      {"iPhone14,6", "iPhone SE (3rd generation)"},
      {"iPhone16,2", "iPhone 15 Pro Max"},
      {"iPad13,2", "iPad Air (4th generation)"},
      {"iPad14,1", "iPad mini (6th generation)"},
      {"iPhone9,1", "iPhone9,1"},
      {"iPhone17,1", "iPhone17,1"},
      {"", ""},
  };
  // iPhone9,1, iPhone17,1 and the empty text are not in the table and come back as they went in.
  for (const auto& c : cases) EXPECT_EQ(c.name, GetModelName(c.type));
}

TEST(PlistReaderTest, IORegistry) {
  EXPECT_TRUE(ParsePlistIORegistry(ReadData("real/ioreg-empty/ioreg-empty-issue689.plist")).empty());

  TypedMap reply = ParsePlistIORegistry(ReadData("devices/iphone-a12/ioregentry-AppleSmartBattery.plist"));
  EXPECT_EQ(Value(std::int64_t{-1274}), reply["Amperage"]);
  EXPECT_EQ(Value(std::int64_t{5000}), reply["AdapterVoltage"]);  // from the nested dictionary
  EXPECT_EQ(Value(false), reply["IsWireless"]);
  EXPECT_EQ(0u, reply.count("AdapterDetails"));
  // The relay reply carries one more level; its array key takes the first scalar inside.
  TypedMap relay = ParsePlistIORegistry(
      ReadData("real/ipad13-4-ipados27-reference/relay-reply-AppleSmartBattery-fragment.NOT-idevicediagnostics.txt"));
  EXPECT_EQ(Value(std::int64_t{0}), relay["AppleRawAdapterDetails"]);

  // Each key here tests one rule. Outer is replaced by CycleCount before any value arrives, List
  // takes 7 and leaves 8 without a key, and the empty integer after Pending is passed over so that
  // the string below it is stored.
  TypedMap m = ParsePlistIORegistry(
      "<dict>\n\t<key>Outer</key>\n\t<dict>\n\t\t<key>CycleCount</key>\n\t\t<integer>312</integer>\n\t</dict>\n"
      "<key>List</key>\n<array>\n<integer>7</integer>\n<integer>8</integer>\n</array>\n"
      "<key></key>\n<integer>1</integer>\n"
      "<key>Pending</key>\n<integer></integer>\n<string>kept</string>\n"
      "<key>Temp</key>\n<real>30.5</real>\n<key>Huge</key>\n<integer>99999999999999999999</integer>\n"
      "<key>Part</key>\n<integer>12abc</integer>\n<key>Flag</key>\n<true/>\n"
      "<key>Late</key>\n x <integer>5</integer>\n<key>Data</key>\n<data>AAAA</data>\n");
  EXPECT_EQ(Value(std::int64_t{312}), m["CycleCount"]);
  EXPECT_EQ(Value(std::int64_t{7}), m["List"]);
  EXPECT_EQ(Value(std::string("kept")), m["Pending"]);
  EXPECT_EQ(Value(30.5), m["Temp"]);
  // Twenty nines do not fit 64 bits and give 0 here, whereas ParseSize would stop at the largest
  // value.
  EXPECT_EQ(Value(std::int64_t{0}), m["Huge"]);
  EXPECT_EQ(Value(std::int64_t{12}), m["Part"]);
  EXPECT_EQ(Value(true), m["Flag"]);
  EXPECT_EQ(0u, m.count("Outer"));
  // A data element is not one of the kinds read, so its key gets no entry.
  EXPECT_EQ(0u, m.count("Data"));
  EXPECT_EQ(0u, m.count(""));
  EXPECT_EQ(0u, m.count("Late"));  // a tag not at the start of the line is not read
}

TEST(PlistReaderTest, GasGauge) {
  TypedMap all = ParsePlistGasGauge(ReadData("real/unknown-iphone-gasgauge/diagnostics-all-fragment-issue658.plist"));
  EXPECT_EQ((TypedMap{{"CycleCount", std::int64_t{275}},
                      {"DesignCapacity", std::int64_t{1751}},
                      {"FullChargeCapacity", std::int64_t{1600}},
                      {"Status", std::string("Success")}}),
            all);  // HDMI, NAND and WiFi come after the GasGauge dictionary
  EXPECT_TRUE(ParsePlistGasGauge(ReadData("real/unknown-iphone-gasgauge/gasgauge-fragment-issue1068.plist")).empty());
  EXPECT_EQ(Value(std::int64_t{100}),
            ParsePlistGasGauge(ReadData("devices/iphone-a12/diagnostics-GasGauge.plist"))["FullChargeCapacity"]);

  // The GasGauge line itself is not counted as a dictionary; the dict line below it brings the
  // depth to 1. A and B raise it to 3, their closing lines bring it back to 1, and the next
  // closing line ends the section before After is reached.
  TypedMap m = ParsePlistGasGauge(
      "<key>Before</key>\n<integer>1</integer>\n<dict><key>GasGauge</key>\n<dict>\n"
      "<key>A</key>\n<dict>\n<key>B</key>\n<dict>\n<key>Deep</key>\n<integer>3</integer>\n</dict>\n</dict>\n"
      "<key>R</key>\n<real>1.2.3</real>\n<key>N</key>\n<real>-0.5</real>\n<key>I</key>\n  x<integer>12abc</integer>\n"
      "<key>S</key>\n<string></string>\n<string>late</string>\n<key>Same</key><integer>4</integer>\n"
      "<key>T</key>\n<true/>\n<key>Open</key>\n<integer>5\n<string>x</string>\n</dict>\n<key>After</key>\n"
      "<integer>9</integer>\n");
  EXPECT_EQ(Value(std::int64_t{3}), m["Deep"]);
  EXPECT_EQ(Value(1.2), m["R"]);
  EXPECT_EQ(Value(-0.5), m["N"]);
  // Unlike the IORegistry reader, this one finds a tag anywhere in the line, so the x before it
  // does no harm.
  EXPECT_EQ(Value(std::int64_t{12}), m["I"]);
  // The empty string element stores nothing and S goes on waiting for the next line.
  EXPECT_EQ(Value(std::string("late")), m["S"]);
  EXPECT_EQ(Value(true), m["T"]);
  EXPECT_EQ(Value(std::string("x")), m["Open"]);  // an unclosed element leaves the key pending
  EXPECT_EQ(0u, m.count("Before"));
  EXPECT_EQ(0u, m.count("After"));
  // Same is still waiting when the key T replaces it, so the 4 beside it is lost.
  EXPECT_EQ(0u, m.count("Same"));  // a key line is not read for a value
}

}  // namespace
}  // namespace probex::mobiledevice
