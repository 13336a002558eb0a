/*
 * Chooses the web view's acceleration policy from an override text and from whether the machine's
 * GL is software. The GL question is answered in steps, cheapest first: the render nodes under
 * /dev/dri, then EGL's device list. An empty optional means EGL could not tell, which leads to the
 * engine's default.
 */
#include "shell/gl_policy.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <glob.h>

#include <cstring>
#include <vector>

namespace korvane::shell {

AccelerationPolicy ChooseAcceleration(std::optional<std::string_view> override, std::optional<bool> softwareGlOnly) {
  // The match is exact and an unset override equals none of these, so "Never" falls through to the
  // GL answer.
  if (override == "never") return AccelerationPolicy::Never;
  if (override == "always") return AccelerationPolicy::Always;
  if (override == "default") return AccelerationPolicy::EngineDefault;
  return softwareGlOnly == true ? AccelerationPolicy::Never : AccelerationPolicy::EngineDefault;
}

bool HasRenderNode() {
  // Zeroed so that globfree has a valid structure even when glob fails.
  glob_t nodes{};
  bool anyNode = glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0 && nodes.gl_pathc > 0;
  globfree(&nodes);
  return anyNode;
}

bool NeverAcceleratesUpFront(std::optional<std::string_view> override, bool renderNode) {
  // A render node alone does not prove hardware GL, so the answer is unknown rather than false.
  std::optional<bool> softwareOnly = renderNode ? std::nullopt : std::optional<bool>(true);
  return ChooseAcceleration(override, softwareOnly) == AccelerationPolicy::Never;
}

std::optional<bool> SoftwareGlOnly() {
  // Without a render node no GPU is reachable: Mesa can only draw in software.
  if (!HasRenderNode()) return true;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (clientExtensions == nullptr || std::strstr(clientExtensions, "EGL_EXT_device_enumeration") == nullptr) {
    return std::nullopt;
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (queryDevices == nullptr || queryString == nullptr) return std::nullopt;
  EGLint count = 0;
  // The first call asks for the count alone; the second fills the array and may lower the count.
  if (!queryDevices(0, nullptr, &count) || count <= 0) return std::nullopt;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (!queryDevices(count, devices.data(), &count)) return std::nullopt;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = queryString(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    // One device without the software mark settles it, and an unreadable extension list counts as
    // hardware.
    if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_device_software") == nullptr) return false;
  }
  return true;
}

}  // namespace korvane::shell
