#pragma once

class CanvasConfigManager;
class LegRuntimeManager;
class PhysicalOutputRegistry;
struct NdiModuleServices;

// The shared services through which hosted modules find each other and the
// composition root's objects. The composition root owns and fills it; a
// module publishes its own service block in registerServices and withdraws it
// in deinit. Every pointer is non-owning and null until set.
struct AppServices
{
    LegRuntimeManager *legRuntime = nullptr;
    PhysicalOutputRegistry *physicalOutputs = nullptr;
    CanvasConfigManager *canvasConfig = nullptr;
    NdiModuleServices *ndi = nullptr;
};
