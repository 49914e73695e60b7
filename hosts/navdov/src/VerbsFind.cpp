// The verbs that tell a user what exists: find (objects of a file) and schema (what a file may
// hold).
#include "Verbs.h"
#include "navdovhost/Find.h"
#include "navdovhost/Schema.h"

#include <iostream>

namespace navdov {

// Lists the objects that match the pattern, as one JSON answer or as one path a line. Finding
// nothing is not an error: the status is Ok in both forms.
ExitCode RunFind(CContext& context, const FindArgs& args) {
    Result opened;
    std::unique_ptr<navdovhost::CDocument> document = context.View(args.file, opened);
    std::vector<navdovhost::FoundObject> found = navdovhost::FindObjects(*document, args.pattern);
    COutput out;
    if (context.json) {
        // The writer keeps a reference to the buffer of out, so out must outlive it. Members
        // appear in the order of the calls, and each Begin needs its End.
        CJsonWriter json(out.Buffer());
        BeginFileAnswer(json, args.file);
        json.Member("pattern", args.pattern);
        json.Key("objects");
        json.BeginArray();
        for (const navdovhost::FoundObject& object : found) {
            json.BeginObject();
            json.Member("path", object.path);
            json.Member("kind", object.kind);
            json.Member("type", object.type);
            json.Member("matched", object.matched);
            json.Member("text", object.text);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
        out.Buffer() += '\n';
        // The JSON answer is collected whole in the buffer and sent once, whereas the plain list
        // below goes out block by block as it grows.
        out.Flush();
        return ExitCode::Ok;
    }
    for (const navdovhost::FoundObject& object : found) {
        out.Buffer().append(object.path).append("\n");
        out.Written();
    }
    // Sends what is left below a full block; COutput does not flush when it is destroyed, so a
    // short list would otherwise never appear.
    out.Flush();
    // The note goes to standard error, so standard output stays empty for a script. The JSON form
    // says the same with an empty "objects" array.
    if (found.empty()) {
        Message("no object of " + args.file + " matches '" + args.pattern + "'");
    }
    return ExitCode::Ok;
}

namespace {

// Describes one attribute for the schema answer. An absent limit becomes null, while an empty
// default stays an empty string.
Json AttributeJson(const navdovhost::SchemaAttribute& attribute) {
    Json out;
    out["name"] = attribute.name;
    out["display"] = attribute.display;
    out["tip"] = attribute.tip;
    out["type"] = attribute.type;
    // Starts as an array because a default Json is null: an attribute without choices then gives
    // [] and readers can loop over it unconditionally.
    Json choices = Json::array();
    for (const navdovhost::SchemaChoice& choice : attribute.choices) {
        // The braces hold pairs that each begin with a string, which the JSON library turns into
        // an object, not a nested array.
        choices.push_back({{"value", choice.value}, {"display", choice.display}});
    }
    out["choices"] = choices;
    out["min"] = attribute.min.empty() ? Json() : Json(attribute.min);
    out["max"] = attribute.max.empty() ? Json() : Json(attribute.max);
    out["default"] = attribute.defaultValue;
    out["form"] = attribute.form;
    out["hidden"] = attribute.hidden;
    return out;
}

// Prints one type as indented text. Display names appear in brackets only where they differ from
// the internal name, so the same word is not printed twice.
void PrintType(const navdovhost::SchemaType& type) {
    std::cout << type.type << (type.display != type.type ? " (" + type.display + ")" : "")
              << ": found under " << type.foundUnder << '\n';
    if (!type.parts.empty()) {
        std::string parts;
        for (const std::string& part : type.parts) {
            parts += (parts.empty() ? "" : ", ") + part;
        }
        std::cout << "  holds: " << parts << '\n';
    }
    if (!type.userAttributeType.empty()) {
        std::cout << "  a user may add attributes of type " << type.userAttributeType << " ("
                  << navdovhost::ValueForm(type.userAttributeType) << ")\n";
    }
    for (const navdovhost::SchemaAttribute& attribute : type.attributes) {
        std::cout << "  " << attribute.name
                  << (attribute.display != attribute.name ? " (" + attribute.display + ")" : "")
                  << ": " << attribute.type;
        // One limit is enough to print the range, and the open side is shown as infinite: a min of
        // 0 without a max reads "limits [0, inf]". With neither, the range is left out.
        if (!attribute.min.empty() || !attribute.max.empty()) {
            std::cout << ", limits [" << (attribute.min.empty() ? "-inf" : attribute.min) << ", "
                      << (attribute.max.empty() ? "inf" : attribute.max) << "]";
        }
        std::cout << ", default \"" << attribute.defaultValue << "\"\n";
        if (!attribute.choices.empty()) {
            std::string choices;
            for (const navdovhost::SchemaChoice& choice : attribute.choices) {
                // Gives the stored value first, since the display name is only an explanation: a
                // value 1 displayed as On reads "1 (On)".
                choices += (choices.empty() ? "" : ", ") + choice.value +
                           (choice.display != choice.value ? " (" + choice.display + ")" : "");
            }
            std::cout << "      choices: " << choices << '\n';
        }
        std::cout << "      takes: " << attribute.form << '\n';
    }
}

} // namespace

// Describes what the plug-in allows, so it loads the plug-in but opens no document.
ExitCode RunSchema(CContext& context) {
    Result result;
    std::vector<navdovhost::SchemaType> types =
        navdovhost::DescribeSchema(context.PlugIn(), result);
    if (!result.Ok()) {
        // There is no file to name, so "schema" stands where other verbs pass the file, and the
        // null says that no document is open.
        return context.Finish(result, "schema", nullptr);
    }
    if (context.json) {
        Json out;
        out["version"] = kJsonVersion;
        Json list = Json::array();
        for (const navdovhost::SchemaType& type : types) {
            Json entry;
            entry["type"] = type.type;
            entry["display"] = type.display;
            entry["tip"] = type.tip;
            entry["icon"] = type.icon;
            entry["foundUnder"] = type.foundUnder;
            entry["parts"] = type.parts;
            // Null tells a reader that the type names no attribute type for users to add; the text
            // form leaves the line out instead.
            entry["userAttributeType"] =
                type.userAttributeType.empty() ? Json() : Json(type.userAttributeType);
            Json attributes = Json::array();
            for (const navdovhost::SchemaAttribute& attribute : type.attributes) {
                attributes.push_back(AttributeJson(attribute));
            }
            entry["attributes"] = attributes;
            list.push_back(entry);
        }
        out["types"] = list;
        PrintJson(out);
        return ExitCode::Ok;
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
        // The blank line goes before each type but the first, so it separates types without
        // trailing after the last.
        if (i > 0) {
            std::cout << '\n';
        }
        PrintType(types[i]);
    }
    return ExitCode::Ok;
}

} // namespace navdov
