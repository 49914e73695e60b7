// A module whose entry point refuses the attach.
#include "probe.h"

#include "platform/module.h"

extern "C" __attribute__((visibility("default"))) int DllMain(platform::HMODULE, int reason) {
    ProbeRecord("refusing", reason);
    return reason == platform::DLL_PROCESS_ATTACH ? 0 : 1;
}
