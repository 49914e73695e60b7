// A module without an entry point that depends on the accepting module.
extern "C" int AcceptingValue();

extern "C" __attribute__((visibility("default"))) int PlainValue() {
    return AcceptingValue() + 1;
}
