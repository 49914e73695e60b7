// The workbench server is a module of its own, navdov-serve.so beside the plug-in in ../lib,
// which navdov loads only to serve: the HTTP, TLS and compression libraries the server links are
// then loaded and set up by that verb alone, not by every run of navdov.
#pragma once

#include "navdovworkbench/Serve.h"

namespace navdov {

constexpr const char* kServeModule = "navdov-serve.so";
constexpr const char* kServeEntry = "NavdovRunServe";

} // namespace navdov

// The module's entry: runs the server as navdovworkbench::RunServe does and gives its exit
// status. The options are those of the same build (the module is found only beside navdov).
extern "C" __attribute__((visibility("default"))) int
NavdovRunServe(const navdovworkbench::ServeOptions* options);
