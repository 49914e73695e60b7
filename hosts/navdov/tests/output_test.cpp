// The JSON writer against the library's own layout of the same documents.
#include "Output.h"

#include <gtest/gtest.h>

using navdov::CJsonWriter;
using navdov::Json;

namespace {

// Writes the document through the writer, member by member; objects and arrays at depth
// embedded are handed over whole.
void Replay(CJsonWriter& writer, const Json& value, int embedAt, int depth = 0) {
    // Depth starts at 0, so embedAt -1 never matches and every container is written step by step;
    // 0 hands over the whole document, 1 each member of the outermost container.
    if (depth == embedAt || !value.is_structured()) {
        if (value.is_string()) {
            writer.String(value.get_ref<const std::string&>());
        } else if (value.is_number_unsigned()) {
            // This test must come before the integer one, which is also true for unsigned numbers:
            // 18446744073709551615 read as a signed 64-bit value would come out as -1.
            writer.Unsigned(value.get<std::uint64_t>());
        } else if (value.is_number_integer()) {
            writer.Integer(value.get<std::int64_t>());
        } else if (value.is_boolean()) {
            writer.Bool(value.get<bool>());
        } else {
            // Null ends up here, as do the containers at the embedding depth.
            writer.Value(value);
        }
        return;
    }
    if (value.is_object()) {
        writer.BeginObject();
        for (const auto& [key, member] : value.items()) {
            writer.Key(key);
            Replay(writer, member, embedAt, depth + 1);
        }
        writer.EndObject();
    } else {
        writer.BeginArray();
        for (const Json& element : value) {
            Replay(writer, element, embedAt, depth + 1);
        }
        writer.EndArray();
    }
}

} // namespace

TEST(Output, JsonWriterLaysOutAsTheLibraryDoes) {
    const Json documents[] = {
        Json::object(),
        Json::array(),
        Json::parse(R"({"a": {}, "b": [], "c": [[], {}], "d": null, "e": [1, -2, true, false]})"),
        {{"text", "quote \" backslash \\ slash / tab \t line \n cr \r bell \x07 del \x7f"},
         {"\x01key\x1f", "\b\f"},
         {"utf8", "Übersicht №0 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
         {"numbers", {0, 7, -7, 4294967296LL, std::uint64_t{18446744073709551615ULL}}}},
        Json::parse(R"([{"nodes": [{"path": "A", "children": [{"path": "A/B", "parts": [],
                        "children": []}]}], "messages": [{"text": "x", "path": null}]}])"),
    };
    for (const Json& document : documents) {
        // For "c": [[], {}] in the third document, 1 hands over the outer array and 2 the two
        // empty containers inside it.
        for (int embedAt : {-1, 0, 1, 2}) {
            std::string text;
            CJsonWriter writer(text);
            Replay(writer, document, embedAt);
            // The comparison is exact, so a container handed over whole must be indented from the
            // depth where it stands, not from the margin.
            EXPECT_EQ(text, document.dump(navdov::kJsonIndent)) << "embedded at " << embedAt;
        }
    }
}

TEST(Output, JsonWriterRefusesBrokenUtf8AsTheLibraryDoes) {
    // A lone continuation byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF.
    for (const char* broken :
         {"a\x80z", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        std::string expected;
        try {
            (void)Json(broken).dump();
            // Without this, a string that the library accepts would leave expected empty and blur
            // what failed.
            ADD_FAILURE() << "the library takes " << broken;
        } catch (const Json::exception& error) {
            expected = error.what();
        }
        std::string text;
        CJsonWriter writer(text);
        writer.BeginObject();
        writer.Key("text");
        try {
            // The library met the bare string, the writer meets it inside an object. The messages
            // agree only if the byte index counts within the string: 1 for the first case,
            // whatever was written before it.
            writer.String(broken);
            ADD_FAILURE() << "written: " << text;
        } catch (const Json::exception& error) {
            // One side is a std::string, so the texts are compared, not the pointers.
            EXPECT_EQ(error.what(), expected);
        }
    }
}
