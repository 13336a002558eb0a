/*
 * Runs the device-tool lookup in a fake world whose working folder and PATH are controlled by the
 * test. The fixture first narrows PATH to one empty folder, so a hit can come only from what a
 * test puts in place or from a second Activate call with other folders. Tests then plant copies of
 * a fake tool, folders or unusable files, and compare the paths, reports and messages that come
 * back. Message wording and tool order are part of what is checked.
 */
#include "internal/assets/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_devices.hpp"

namespace probex::assets {
namespace {
namespace fs = std::filesystem;

/// An empty working folder and a PATH of only the folders a test names.
class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(EmptyPathDir());
    world_.Activate(std::vector<std::string>{EmptyPathDir()});
  }
  std::string EmptyPathDir() const { return world_.Root() + "/empty-bin"; }
  std::string ToolFolder() const { return world_.WorkDir() + "/assets/windows/amd64"; }
  // Copies the same fake program under whichever name is asked for, since the lookup goes by file
  // name. copy_file carries the permissions over, so the copy keeps its execute bit, and it throws
  // if the target exists, so a test can put each name only once.
  void PutTool(const std::string& fileName) {
    fs::create_directories(ToolFolder());
    fs::copy_file(fake_idevice::ToolDir() + "/idevice_id", ToolFolder() + "/" + fileName);
  }

  fake_idevice::FakeDevices world_;
};

TEST_F(AssetsTest, ToolFoundNowhere) {
  EXPECT_EQ("", GetExecutablePath("idevice_id"));
  EXPECT_FALSE(IsBundled("idevice_id"));
  auto info = GetAssetInfo();
  EXPECT_EQ("未找到", info["idevice_id"]);
  EXPECT_EQ("windows", info["platform"]);
  EXPECT_EQ("amd64", info["arch"]);
  EXPECT_EQ(world_.WorkDir(), info["working_dir"]);
  errors::ErrorPtr err = ValidateAssets();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "缺少必要的依赖文件:\n  - idevice_id (未找到)\n  - ideviceinfo (未找到)\n  - idevicediagnostics (未找到)\n\n"
      "请参考 assets/README.md 安装依赖",
      err->Text());
}

TEST_F(AssetsTest, ToolsOnTheSearchPathOnly) {
  world_.Activate();  // PATH = the fake tools
  std::string expected = fake_idevice::ToolDir() + "/ideviceinfo";
  EXPECT_EQ(expected, GetExecutablePath("ideviceinfo"));
  // IsBundled goes by the word "assets" in the path, so this holds only while the fake tools' own
  // folder has no such word in its path.
  EXPECT_FALSE(IsBundled("ideviceinfo"));
  EXPECT_EQ(expected, GetAssetInfo()["ideviceinfo"]);
  EXPECT_EQ(nullptr, ValidateAssets());
}

TEST_F(AssetsTest, ToolFolderUnderTheWorkingFolderWinsAndIsAbsolute) {
  world_.Activate();  // the search path has the tools too
  PutTool("idevice_id.exe");
  EXPECT_EQ(ToolFolder() + "/idevice_id.exe", GetExecutablePath("idevice_id"));
  EXPECT_TRUE(IsBundled("idevice_id"));
  // A name that already ends in ".exe" gets no second suffix; the same letters in upper case do.
  EXPECT_EQ(ToolFolder() + "/idevice_id.exe", GetExecutablePath("idevice_id.exe"));
  PutTool("idevice_id.EXE.exe");
  EXPECT_EQ(ToolFolder() + "/idevice_id.EXE.exe", GetExecutablePath("idevice_id.EXE"));
}

TEST_F(AssetsTest, PlainNameInTheToolFolderServesThisSystem) {
  PutTool("ideviceinfo");
  EXPECT_EQ(ToolFolder() + "/ideviceinfo", GetExecutablePath("ideviceinfo"));
  PutTool("ideviceinfo.exe");  // the suffixed name is looked for first
  EXPECT_EQ(ToolFolder() + "/ideviceinfo.exe", GetExecutablePath("ideviceinfo"));
}

TEST_F(AssetsTest, ValidationListsEveryProblemInToolOrder) {
  PutTool("idevice_id.exe");
  fs::create_directories(ToolFolder() + "/ideviceinfo.exe");  // a folder bearing the tool's name
  // The lookup takes the folder as a hit; only validation asks whether the hit can be run. That is
  // why the message below gives a path for this tool and not "未找到".
  EXPECT_EQ(ToolFolder() + "/ideviceinfo.exe", GetExecutablePath("ideviceinfo"));
  errors::ErrorPtr err = ValidateAssets();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("缺少必要的依赖文件:\n  - ideviceinfo (路径: " + ToolFolder() +
                "/ideviceinfo.exe, 不可执行)\n  - idevicediagnostics (未找到)\n\n请参考 assets/README.md 安装依赖",
            err->Text());

  // A file without an execute bit is not usable either.
  std::ofstream(ToolFolder() + "/idevicediagnostics.exe") << "not a program";
  // Replaces the permissions instead of adding to them, leaving mode 0600 whatever the umask gave
  // the new file.
  fs::permissions(ToolFolder() + "/idevicediagnostics.exe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(std::string::npos, ValidateAssets()->Text().find("idevicediagnostics (路径: " + ToolFolder() +
                                                             "/idevicediagnostics.exe, 不可执行)"));
}

TEST_F(AssetsTest, FolderReport) {
  fs::create_directories(world_.WorkDir() + "/assets");
  auto report = GetAssetsDirInfo();
  EXPECT_EQ(ReportValue(true), report["current_dir_assets"]);
  EXPECT_EQ(ReportValue(world_.WorkDir() + "/assets"), report["current_dir_assets_path"]);
  EXPECT_EQ(ReportValue(true), report["current_dir_assets_is_dir"]);
  // The test program's folder has no assets.
  EXPECT_EQ(ReportValue(false), report["exec_dir_assets"]);
  EXPECT_EQ(ReportValue("stat " + GetExecutableDir() + "/assets: No such file or directory"),
            report["exec_dir_assets_error"]);
  EXPECT_EQ(ReportValue(false), report["platform_assets_exists"]);
  // Uses count because operator[] would insert the absent key with a default value.
  EXPECT_EQ(0u, report.count("platform_assets_files"));
  EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path().string(), GetExecutableDir());
}

TEST_F(AssetsTest, LookPathSkipsFoldersAndRelativeEntries) {
  std::string bin = world_.Root() + "/bin";
  fs::create_directories(bin + "/idevice_id");  // a folder is not a hit
  fs::create_directories(world_.WorkDir() + "/rel");
  fs::copy_file(fake_idevice::ToolDir() + "/idevice_id", world_.WorkDir() + "/rel/idevice_id");
  // The first entry holds a folder with the tool's name and the second is relative, though it
  // leads to a real copy, so the search has to reach the third.
  world_.Activate(std::vector<std::string>{bin, "rel", fake_idevice::ToolDir()});
  EXPECT_EQ(fake_idevice::ToolDir() + "/idevice_id", LookPath("idevice_id"));
}

}  // namespace
}  // namespace probex::assets
