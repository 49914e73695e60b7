// Every string id the plug-in's code uses is present in every shipped language library, in the
// form its user expects.
#include "PluginFixture.h"
#include "hulm/hulm.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

enum class Form {
    FriendlyName, // display name, line feed, tool tip
    Filter,       // file-dialog filter: descriptions and patterns separated by "|"
    WalkMessage,  // one message of the validation walk: names its node, ends with a line end
    Text,         // any other text that must not be empty
};

struct UsedId {
    unsigned id;
    Form form;
};

// The ids the plug-in's code loads, with the form each one's caller relies on.
const UsedId kUsedIds[] = {
    {5000, Form::FriendlyName}, {5014, Form::FriendlyName}, {5015, Form::FriendlyName},
    {5016, Form::FriendlyName}, {5017, Form::FriendlyName}, {5018, Form::FriendlyName},
    {5019, Form::FriendlyName}, {5020, Form::FriendlyName}, {5021, Form::FriendlyName},
    {5022, Form::FriendlyName}, {5025, Form::FriendlyName}, {5026, Form::FriendlyName},
    {5027, Form::FriendlyName}, {5028, Form::FriendlyName}, {5030, Form::FriendlyName},
    {5031, Form::FriendlyName}, {5032, Form::FriendlyName}, {5033, Form::FriendlyName},
    {5034, Form::FriendlyName}, {5035, Form::FriendlyName}, {5036, Form::FriendlyName},
    {5037, Form::FriendlyName}, {5038, Form::FriendlyName}, {5041, Form::FriendlyName},
    {5042, Form::FriendlyName}, {5043, Form::FriendlyName}, {5045, Form::FriendlyName},
    {5046, Form::FriendlyName}, {5048, Form::FriendlyName}, {5049, Form::FriendlyName},
    {5061, Form::FriendlyName}, {5062, Form::FriendlyName}, {5063, Form::FriendlyName},
    {5064, Form::FriendlyName}, {5066, Form::FriendlyName}, {5067, Form::FriendlyName},
    {106, Form::Filter},        {5065, Form::Filter},       {5050, Form::WalkMessage},
    {5053, Form::WalkMessage},  {5055, Form::WalkMessage},  {5056, Form::WalkMessage},
    {5057, Form::WalkMessage},  {5058, Form::WalkMessage},  {5059, Form::WalkMessage},
    {5051, Form::Text},         {5052, Form::Text},         {5054, Form::Text},
    {5060, Form::Text},         {5998, Form::Text},
};

void ExpectForm(const std::u16string& text, const UsedId& used) {
    SCOPED_TRACE("string " + std::to_string(used.id) + ": " + platform::WideToNarrow(text));
    ASSERT_FALSE(text.empty());
    switch (used.form) {
    case Form::FriendlyName: {
        const std::size_t split = text.find(u'\n');
        ASSERT_NE(split, std::u16string::npos) << "no tool tip";
        EXPECT_GT(split, 0U) << "no display name";
        EXPECT_LT(split + 1, text.size()) << "empty tool tip";
        EXPECT_EQ(text.find(u'\n', split + 1), std::u16string::npos) << "a third part";
        break;
    }
    case Form::Filter:
        EXPECT_NE(text.find(u'|'), std::u16string::npos);
        EXPECT_EQ(text.substr(text.size() - 2), u"||");
        break;
    case Form::WalkMessage:
        EXPECT_NE(text.find(u"%1"), std::u16string::npos) << "does not name its node";
        EXPECT_EQ(text.back(), u'\n') << "the walk joins messages: each ends its line";
        break;
    case Form::Text:
        break;
    }
}

class LanguageLibraries : public ::testing::TestWithParam<const char*> {};

TEST_P(LanguageLibraries, HoldEveryIdTheCodeUsesInItsForm) {
    const std::string path =
        std::string(NAVDOV_TEST_LANG_DIR) + "/navdovconfig." + GetParam() + ".so";
    platform::HMODULE library = platform::LoadLibrary(path);
    ASSERT_NE(library, nullptr) << platform::LastLoadError();
    for (const UsedId& used : kUsedIds) {
        std::u16string text;
        EXPECT_NE(HulLoadString(text, used.id, library), 0) << "string " << used.id << " missing";
        ExpectForm(text, used);
    }
    platform::FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageLibraries, ::testing::Values("en", "de"));

// The list above is the code's: every number of the string-id range that a source of the
// plug-in names must be on it, so that a new text cannot ship without its translations.
TEST(StringIdList, NamesEveryIdTheSourcesUse) {
    std::set<unsigned> listed;
    for (const UsedId& used : kUsedIds) {
        listed.insert(used.id);
    }
    // Bitmap 5500 is a resource of the plug-in library itself, not a string.
    const std::set<unsigned> notStrings = {5500};
    const std::regex idPattern(R"(\b(106|5[0-9]{3})\b)");
    std::size_t sources = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(NAVDOV_TEST_SOURCE_DIR) + "/src")) {
        if (entry.path().extension() != ".cpp") {
            continue;
        }
        ++sources;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (std::sregex_iterator match(text.begin(), text.end(), idPattern), end; match != end;
             ++match) {
            const auto id = static_cast<unsigned>(std::stoul(match->str()));
            if (notStrings.count(id) == 0) {
                EXPECT_EQ(listed.count(id), 1U)
                    << entry.path().filename().string() << " uses string " << id;
            }
        }
    }
    EXPECT_GT(sources, 0U);
}

} // namespace
