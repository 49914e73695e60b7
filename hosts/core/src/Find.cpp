#include "navdovhost/Find.h"

#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"

#include <fnmatch.h>

namespace navdovhost {

namespace {

std::string KindOf(const CDovXMLObj* object) {
    if (dynamic_cast<const CDovXMLItem*>(object) != nullptr) {
        return "attribute";
    }
    if (dynamic_cast<const CDovXMLAggregate*>(object) != nullptr) {
        return "list";
    }
    if (IsOfType(object, navdov::schema::Node)) {
        return "node";
    }
    if (IsOfType(object, navdov::schema::Computer)) {
        return "computer";
    }
    return "container";
}

} // namespace

bool MatchesPattern(const std::string& pattern, const std::string& text) {
    std::string glob =
        pattern.find_first_of("*?[") == std::string::npos ? "*" + pattern + "*" : pattern;
    return fnmatch(glob.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<FoundObject> FindObjects(const CDocument& document, const std::string& pattern) {
    std::vector<FoundObject> found;
    CDovXMLConfig* root = document.Root();
    if (root == nullptr) {
        return found;
    }
    WalkWithPaths(root, [&](CDovXMLObj* object, CDovXMLObj* holder, const std::string& path) {
        if (holder == nullptr) {
            return true; // the root is "/", and no match of anything
        }
        std::vector<std::pair<const char*, std::string>> texts{{"name", Narrow(object->Name())}};
        if (IsOfType(object, navdov::schema::Node)) {
            texts.emplace_back("title", Narrow(ItemValue(object, navdov::schema::Title)));
            texts.emplace_back("screen", Narrow(ItemValue(object, navdov::schema::ScreenName)));
        }
        for (const auto& [what, text] : texts) {
            if (!text.empty() && MatchesPattern(pattern, text)) {
                found.push_back({object, path, KindOf(object), Narrow(object->Type()), what, text});
                break;
            }
        }
        return true;
    });
    return found;
}

} // namespace navdovhost
