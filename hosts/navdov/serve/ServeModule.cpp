/*
 * Passes the options on to RunServe; the pointer must not be null.
 */
#include "ServeModule.h"

int NavdovRunServe(const navdovworkbench::ServeOptions* options) {
    return navdovworkbench::RunServe(*options);
}
