// A module whose entry point accepts the attach.
#include "probe.h"

#include "platform/module.h"

extern "C" __attribute__((visibility("default"))) int DllMain(platform::HMODULE, int reason) {
    ProbeRecord("accepting", reason);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int AcceptingValue() {
    return 42;
}
