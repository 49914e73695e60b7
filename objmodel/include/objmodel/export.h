// Export macro of the object model's shared library. Every polymorphic class of the model has
// default visibility, so that its vtable and type information live in this one library and
// run-time type checks work on objects made by the host or by the plug-in.
#pragma once

#define DOVOBJMODEL_API __attribute__((visibility("default")))
