/*
 * Describes the object types a plug-in can make by letting it fill sample objects and reading them
 * back. DescribeSchema makes a root, a node and, where the plug-in names a type for it, a
 * computer. It passes each to TypeOf, which turns every item into a SchemaAttribute, while the
 * node's own parts go through the shorter PartOf. A sample must be filled by the plug-in before it
 * is described.
 */
#include "navdovhost/Schema.h"

#include "navdovconfig/Ids.h"
#include "navdovhost/ValueForms.h"

#include <memory>

namespace navdovhost {

namespace {

using namespace navdov;

// The entries of a comma-separated list of choices.
std::vector<std::string> SplitChoices(const std::string& values) {
    // Empty entries are dropped, so "a,,b" gives "a" and "b", and an empty list of choices gives
    // no entries.
    std::vector<std::string> entries;
    std::size_t start = 0;
    // After the last entry start becomes size() + 1, which ends the loop. For "a,b" it goes 0, 2,
    // 4, and 4 is past the size of 3.
    while (start <= values.size()) {
        std::size_t comma = values.find(',', start);
        std::size_t end = comma == std::string::npos ? values.size() : comma;
        if (end > start) {
            entries.push_back(values.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

// The item belongs to a sample the plug-in has just filled, so its present value is reported as
// the default.
SchemaAttribute Attribute(const CPlugIn& plugIn, const CDovXMLItem& item) {
    SchemaAttribute attribute;
    attribute.name = Narrow(item.Name());
    attribute.display = plugIn.FriendlyName(item.Name());
    attribute.tip = plugIn.ToolTip(item.Name());
    attribute.type = Narrow(item.Type());
    for (const std::string& value : SplitChoices(Narrow(item.Values()))) {
        attribute.choices.push_back({value, plugIn.FriendlyName(Wide(value))});
    }
    // A bool gets its two stored values as choices, each with its display text, so that it reads
    // like an enum.
    if (attribute.type == "bool") {
        for (const char16_t* value : {u"true", u"false"}) {
            attribute.choices.push_back({Narrow(value), plugIn.FriendlyName(value)});
        }
    }
    attribute.min = Narrow(item.Min());
    attribute.max = Narrow(item.Max());
    // A stored colour is a bare number, so it is shown in a form that can also be typed: 255
    // becomes "#ff0000".
    attribute.defaultValue =
        attribute.type == "color" ? ColourForm(item.Value()) : Narrow(item.Value());
    attribute.form = ValueForm(attribute.type);
    if (attribute.type == "file" && !item.Filter().empty()) {
        attribute.form += " (" + Narrow(item.Filter()) + ")";
    }
    attribute.hidden = item.hidden;
    return attribute;
}

// The object is not const because GetNextItem and GetNextAggregate take no position: the object
// keeps its own place in the walk. A loop body here must not start another walk of the same kind
// over that object.
SchemaType TypeOf(const CPlugIn& plugIn, CDovXMLContainer& object, const std::u16string& type,
                  std::string foundUnder) {
    const PlugInExports& x = plugIn.Exports();
    SchemaType described;
    described.type = Narrow(type);
    described.display = plugIn.FriendlyName(type);
    described.tip = plugIn.ToolTip(type);
    described.icon = object.GetIcon();
    described.foundUnder = std::move(foundUnder);
    for (CDovXMLItem* item = object.GetFirstItem(); item != nullptr; item = object.GetNextItem()) {
        described.attributes.push_back(Attribute(plugIn, *item));
    }
    // Parts are listed by name only, containers before aggregates; DescribeSchema describes some
    // of them as types of their own.
    for (CDovXMLContainer* part : object.Containers()) {
        described.parts.push_back(Narrow(part->Name()));
    }
    for (CDovXMLAggregate* part = object.GetFirstAggregate(); part != nullptr;
         part = object.GetNextAggregate()) {
        described.parts.push_back(Narrow(part->Name()));
    }
    // This export is optional, and it may also answer null. In both cases userAttributeType is
    // left unset.
    if (x.GetAttributeTypes != nullptr) {
        if (const char16_t* adds = x.GetAttributeTypes(&object)) {
            described.userAttributeType = Narrow(adds);
        }
    }
    return described;
}

// A part of a node that holds a user's attributes: Variables, ScriptArguments.
SchemaType PartOf(const CPlugIn& plugIn, CDovXMLObj* part) {
    // Attributes and parts are left empty here, because the content comes from the user;
    // userAttributeType tells what may be added.
    SchemaType described;
    described.type = Narrow(part->Name());
    described.display = plugIn.FriendlyName(part->Name());
    described.tip = plugIn.ToolTip(part->Name());
    if (plugIn.Exports().GetTypeIcon != nullptr) {
        described.icon = plugIn.Exports().GetTypeIcon(part->Name().c_str());
    }
    // DescribeSchema takes these parts from the sample node alone, so the place is fixed.
    described.foundUnder = Narrow(schema::Node);
    if (plugIn.Exports().GetAttributeTypes != nullptr) {
        if (const char16_t* adds = plugIn.Exports().GetAttributeTypes(part)) {
            described.userAttributeType = Narrow(adds);
        }
    }
    return described;
}

} // namespace

// Type names are compared exactly, and a name not listed here ends at "any text". The wording
// describes what ParseValue accepts, so the two must be changed together.
std::string ValueForm(const std::string& type) {
    if (type == "bool") {
        return "true or false (also yes/no, 1/0, on/off, or the display text)";
    }
    if (type == "enum") {
        return "one of the choices, by value or by display text";
    }
    if (type == "color") {
        return "#rrggbb, system N (a system colour, N 0-255), or the stored decimal number";
    }
    if (type == "int") {
        return "a whole number within the limits";
    }
    if (type == "real") {
        return "a number within the limits, stored with two decimals";
    }
    if (type == "file") {
        return "a path";
    }
    if (type == "font") {
        return "the face name";
    }
    if (type == "unc") {
        return "a UNC path, \\\\server\\share";
    }
    return "any text";
}

// The result lists the root first, then the node, the node's containers, its script arguments and
// the computer. A plug-in lacking a needed export gives an empty list and a Failed outcome; one
// that names no node type gives the root alone, with no message.
std::vector<SchemaType> DescribeSchema(const CPlugIn& plugIn, Result& result) {
    const PlugInExports& x = plugIn.Exports();
    std::vector<SchemaType> types;
    // These four exports are called below without another test, so each must be present.
    // GetAttributeTypes is tested where it is used.
    if (x.OnNew == nullptr || x.GetObjectTypes == nullptr || x.OnAddConfigObject == nullptr ||
        x.GetTypeIcon == nullptr) {
        result.Merge(Outcome(Status::Failed, "the plug-in cannot make new objects, so it "
                                             "describes no schema"));
        return types;
    }
    CDovXMLConfig root;
    // The root must be filled before it is described and before the plug-in is asked which type
    // goes under it.
    x.OnNew(&root);
    types.push_back(TypeOf(plugIn, root, schema::RootName, "(top)"));

    const char16_t* nodeType = x.GetObjectTypes(&root);
    if (nodeType == nullptr) {
        return types;
    }
    // The sample node is never attached to the root; it lives until this function returns.
    // OnAddConfigObject runs before TypeOf so that what the plug-in adds to the node is part of
    // the description.
    auto node = std::make_unique<CDovXMLContainer>(u"Node", nodeType, x.GetTypeIcon(nodeType));
    x.OnAddConfigObject(node.get());
    types.push_back(TypeOf(plugIn, *node, nodeType,
                           Narrow(schema::RootName) + ", " + Narrow(schema::Children)));

    for (CDovXMLContainer* part : node->Containers()) {
        types.push_back(PartOf(plugIn, part));
    }
    if (CDovXMLAggregate* arguments = node->FindAggregate(schema::ScriptArguments)) {
        types.push_back(PartOf(plugIn, arguments));
    }
    // The plug-in is asked for the computer type through the include list only. One description
    // then serves both lists, which is why foundUnder names the include and the exclude list.
    // Without the list or a type the computer is left out.
    CDovXMLAggregate* include = node->FindAggregate(schema::ComputerIncludeList);
    const char16_t* computerType = include != nullptr ? x.GetObjectTypes(include) : nullptr;
    if (computerType != nullptr) {
        auto computer = std::make_unique<CDovXMLContainer>(u"Computer", computerType,
                                                           x.GetTypeIcon(computerType));
        x.OnAddConfigObject(computer.get());
        types.push_back(TypeOf(plugIn, *computer, computerType,
                               Narrow(schema::ComputerIncludeList) + ", " +
                                   Narrow(schema::ComputerExcludeList)));
    }
    return types;
}

} // namespace navdovhost
