// The schema as the loaded plug-in makes it: which objects a navigation has, which attributes
// each carries with their value types, choices, limits and defaults, and the forms a host
// accepts for each value.
#pragma once

#include "navdovhost/PlugIn.h"
#include "navdovhost/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace navdovhost {

struct SchemaChoice {
    std::string value;   // as stored
    std::string display; // as a property grid shows it
};

struct SchemaAttribute {
    std::string name;
    std::string display;
    std::string tip;
    std::string type; // the value-type keyword: "string", "bool", "enum", "color", ...
    std::vector<SchemaChoice> choices;
    std::string min, max;     // limits of a number, empty for none
    std::string defaultValue; // what a new object holds, in the form the host accepts
    std::string form;         // the forms a value may be typed in
    bool hidden = false;      // hidden in a new object (its action does not use it)
};

struct SchemaType {
    std::string type;    // "Navigation Configuration" for the root, else the object type
    std::string display; // its display name
    std::string tip;
    std::int32_t icon = 0;
    std::string foundUnder;                  // where objects of the type are
    std::vector<std::string> parts;          // the lists and containers each object holds
    std::vector<SchemaAttribute> attributes; // in the order of a new object
    std::string userAttributeType;           // the type of attributes a user may add, or empty
};

// The forms a value of a type may be typed in, for help and the schema.
std::string ValueForm(const std::string& type);

// The object types of the plug-in's schema, read from the objects it makes: a new document,
// a new node in it, and a new computer filter in the node. Failed when the plug-in lacks an
// export this needs.
std::vector<SchemaType> DescribeSchema(const CPlugIn& plugIn, Result& result);

} // namespace navdovhost
