#pragma once

#include <optional>
#include <string_view>

namespace korvane::shell {

/// The web view's hardware acceleration policy.
enum class AccelerationPolicy {
  EngineDefault,  // whatever the engine does by itself
  Never,
  Always,
};

/// The environment setting that overrides the choice.
inline constexpr const char* kAccelerationEnv = "KORVANE_HARDWARE_ACCELERATION";

/// Software GL (llvmpipe and the like) composites slower than the CPU draws and holds a large
/// renderer in the web process: never accelerate there. A real GPU, or GL that cannot be told
/// apart, keeps the engine's default. `override` ("never", "always", "default") wins; any other
/// value is ignored.
AccelerationPolicy ChooseAcceleration(std::optional<std::string_view> override, std::optional<bool> softwareGlOnly);

/// Whether the machine has a GPU render node (/dev/dri/renderD*). Loads no GL.
bool HasRenderNode();

/// Whether the policy is `Never` already by what is known before any GL is loaded: the
/// override, or no override and no render node.
bool NeverAcceleratesUpFront(std::optional<std::string_view> override, bool renderNode);

/// Whether every GL device of the machine is a software renderer; none when EGL cannot tell.
/// No render node means software; otherwise EGL's devices are enumerated (no driver loaded,
/// no context made).
std::optional<bool> SoftwareGlOnly();

}  // namespace korvane::shell
