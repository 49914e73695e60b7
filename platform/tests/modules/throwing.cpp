// A module whose entry point throws on attach.
#include "probe.h"

#include "platform/module.h"

#include <stdexcept>

extern "C" __attribute__((visibility("default"))) int DllMain(platform::HMODULE, int reason) {
    ProbeRecord("throwing", reason);
    if (reason == platform::DLL_PROCESS_ATTACH) {
        throw std::runtime_error("attach failed");
    }
    return 1;
}
