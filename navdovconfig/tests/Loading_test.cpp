// The plug-in as the host sees it: the real NavDovConfig.so loaded through the platform loader,
// its exported symbols, its language library and its embedded resources.
#include "PluginFixture.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/module.h"
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using navdov::testing::BuildLanguageFolder;
using navdov::testing::CScopedEnv;

// The export list the version script is made from: one name a line.
std::set<std::string> ListedExports() {
    // A list that cannot be opened gives an empty set, which then fails the comparison with the
    // plug-in's symbols.
    std::ifstream in(NAVDOV_TEST_EXPORTS);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped; any other line is taken whole as a
        // name.
        if (!line.empty() && line[0] != '#') {
            names.insert(line);
        }
    }
    return names;
}

// The defined global and weak symbols of a shared object's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file into a string, whose closing null also ends a name that would run up to
    // the end of the image.
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    Elf64_Ehdr header{};
    // Must come before the copy below, which reads a full header. A failure here is non-fatal and
    // returns an empty set.
    if (image.size() < sizeof header) {
        ADD_FAILURE() << path << " is no ELF file";
        return names;
    }
    std::memcpy(&header, image.data(), sizeof header);
    // Checks the magic, the 64-bit class, the entry size and that the section table ends inside
    // the image; the section lambda relies on all of these.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
        ADD_FAILURE() << path << " is no 64-bit ELF file with section headers";
        return names;
    }
    // Copies the entry out because its offset in the image need not be aligned for the struct. The
    // index must be below e_shnum; both callers see to that.
    auto section = [&](std::size_t index) {
        Elf64_Shdr entry{};
        std::memcpy(&entry, image.data() + header.e_shoff + index * sizeof entry, sizeof entry);
        return entry;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // For a dynamic symbol table, sh_link is the index of the string table that holds its
        // names, so it is range-checked before use.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) {
            continue;
        }
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::uint64_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            std::memcpy(&symbol, image.data() + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports, and a zero name offset marks a nameless entry such as
            // the reserved first one. Local symbols and names starting outside the image are
            // dropped too.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
                (binding != STB_GLOBAL && binding != STB_WEAK) ||
                strings.sh_offset + symbol.st_name >= image.size()) {
                continue;
            }
            // The name is read up to its null byte; the set folds repeated names into one.
            names.insert(image.c_str() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// For "de" this gives the build's folder followed by "/navdovconfig.de.so".
std::string LanguageLibrary(const char* language) {
    return std::string(BuildLanguageFolder()) + "/navdovconfig." + language + ".so";
}

// Does not use PluginFixture, which attaches the objects linked into the test; here the shared
// library itself is loaded. Both environment overrides must be in place before LoadLibrary,
// because the plug-in picks its language library while it loads.
class LoadedPlugin : public ::testing::Test {
protected:
    void SetUp() override { languageFolder.emplace("NAVDOV_LANG_DIR", BuildLanguageFolder()); }

    // Optional, so that a test can end this override and make another with a different folder.
    std::optional<CScopedEnv> languageFolder;
    CScopedEnv language{"LC_ALL", "en_US.UTF-8"};
};

TEST_F(LoadedPlugin, ExportsExactlyTheListedFunctions) {
    platform::HMODULE plugin = platform::LoadLibrary(NAVDOV_TEST_PLUGIN);
    ASSERT_NE(plugin, nullptr) << platform::LastLoadError();
    const std::set<std::string> listed = ListedExports();
    // Set equality works both ways: a symbol exported without being listed fails just like a
    // listed one that is missing.
    EXPECT_EQ(DefinedDynamicSymbols(platform::GetModuleFileName(plugin)), listed);
    // Looks each name up through the loader as well, as a host would.
    for (const std::string& name : listed) {
        EXPECT_NE(platform::GetProcAddress(plugin, name.c_str()), nullptr) << name;
    }
    EXPECT_TRUE(platform::FreeLibrary(plugin));
}

TEST_F(LoadedPlugin, RefusesToLoadWithoutALanguageLibrary) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("navdov-nolang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    // Ends the override made in SetUp first, so the next one starts from the original environment.
    languageFolder.reset();
    languageFolder.emplace("NAVDOV_LANG_DIR", empty.c_str());

    // The load itself must fail, so there is no handle to free afterwards.
    EXPECT_EQ(platform::LoadLibrary(NAVDOV_TEST_PLUGIN), nullptr);
    std::filesystem::remove_all(empty);
}

// The test holds a load of its own on the language library, so the library stays loaded after
// the plug-in is gone: exactly one FreeLibrary of the test's own must then remain possible.
TEST_F(LoadedPlugin, OwnsItsLanguageLibraryAndReleasesItOnceAtUnload) {
    // Loaded before the plug-in, so that the test's own reference is there throughout.
    platform::HMODULE own = platform::LoadLibrary(LanguageLibrary("en"));
    ASSERT_NE(own, nullptr) << platform::LastLoadError();
    platform::HMODULE plugin = platform::LoadLibrary(NAVDOV_TEST_PLUGIN);
    ASSERT_NE(plugin, nullptr) << platform::LastLoadError();

    // The type comes from the declaration in the plug-in's header, so the pointer follows any
    // change of signature there.
    auto resourceDll = reinterpret_cast<decltype(&GetResourceDllInstance)>(
        platform::GetProcAddress(plugin, "GetResourceDllInstance"));
    ASSERT_NE(resourceDll, nullptr);
    // Loading a library that is already loaded gives the same handle, so equality shows that the
    // plug-in uses this very file.
    EXPECT_EQ(resourceDll(), own);
    EXPECT_EQ(resourceDll(), own) << "the handle changed between calls";

    // Two loads are held here, the test's and the plug-in's. Unloading the plug-in must leave one,
    // the next call takes it to none, and the last must fail. A double release would break the
    // second line, a missing one the third.
    EXPECT_TRUE(platform::FreeLibrary(plugin));
    EXPECT_TRUE(platform::FreeLibrary(own)) << "the plug-in released the library twice";
    EXPECT_FALSE(platform::FreeLibrary(own)) << "the plug-in never released the library";
}

TEST_F(LoadedPlugin, TakesTheLanguageOfTheLocale) {
    // Overrides the fixture's English locale until the test ends, and must come before the plug-in
    // is loaded.
    CScopedEnv german("LC_ALL", "de_DE.UTF-8");
    platform::HMODULE deutsch = platform::LoadLibrary(LanguageLibrary("de"));
    ASSERT_NE(deutsch, nullptr) << platform::LastLoadError();
    platform::HMODULE plugin = platform::LoadLibrary(NAVDOV_TEST_PLUGIN);
    ASSERT_NE(plugin, nullptr) << platform::LastLoadError();
    auto resourceDll = reinterpret_cast<decltype(&GetResourceDllInstance)>(
        platform::GetProcAddress(plugin, "GetResourceDllInstance"));
    ASSERT_NE(resourceDll, nullptr);
    // The handle of the "de" library identifies the language without reading any text.
    EXPECT_EQ(resourceDll(), deutsch);
    EXPECT_TRUE(platform::FreeLibrary(plugin));
    EXPECT_TRUE(platform::FreeLibrary(deutsch));
}

// The library's own resources, as the script embeds them (the unit tests carry the same table).
TEST(PluginResources, CarryTheToolbarAndTheVersionInformation) {
    const platform::ResourceTable* table = &platform::kModuleResources;
    platform::Toolbar toolbar;
    ASSERT_TRUE(platform::DecodeToolbar(
        platform::FindResource(table, "PLUGINTOOLBAR", platform::RT_TOOLBAR), toolbar));
    EXPECT_EQ(toolbar.buttonWidth, 16);
    EXPECT_EQ(toolbar.buttonHeight, 15);
    // Nine of the eleven entries are non-zero, one for each button; at 16 pixels each they make up
    // the strip's width of 144 checked below.
    EXPECT_EQ(toolbar.items, (std::vector<std::uint16_t>{57600, 57601, 32796, 57603, 0, 57635,
                                                         57634, 57637, 57643, 0, 57667}));

    // The strip has the same name as the toolbar and is told apart by its resource type.
    const platform::ResourceEntry* strip =
        platform::FindResource(table, "PLUGINTOOLBAR", platform::RT_BITMAP);
    ASSERT_NE(strip, nullptr);
    platform::Bitmap image;
    ASSERT_TRUE(platform::DecodeBmp(strip->data, strip->size, image));
    EXPECT_EQ(image.width, 144);
    EXPECT_EQ(image.height, 15);
    EXPECT_EQ(image.bitsPerPixel, 4);
    // Nine buttons, one picture each, none blank and no two alike.
    std::set<std::vector<std::uint8_t>> buttons;
    for (std::ptrdiff_t button = 0; button < 9; ++button) {
        std::vector<std::uint8_t> pixels;
        for (std::ptrdiff_t y = 0; y < 15; ++y) {
            // Three bytes a pixel and 144 pixels a row: button 2 in row 1 starts at (144 + 32) * 3
            // = 528. The 48 bytes taken are its 16 pixels.
            const auto row = image.rgb.begin() + (y * 144 + button * 16) * 3;
            pixels.insert(pixels.end(), row, row + std::ptrdiff_t{48});
        }
        // Collects the distinct colours of one button; a picture of a single colour counts as
        // blank.
        std::set<std::vector<std::uint8_t>> colours;
        // Each button has 15 rows of 48 bytes, 720 in all, so stepping by three never reads past
        // the end.
        for (std::size_t at = 0; at < pixels.size(); at += 3) {
            colours.insert({pixels[at], pixels[at + 1], pixels[at + 2]});
        }
        EXPECT_GE(colours.size(), 2U) << "button " << button << " is blank";
        buttons.insert(pixels);
    }
    // Equal pictures would fold into one entry, so nine entries mean that no two are alike.
    EXPECT_EQ(buttons.size(), 9U);

    EXPECT_EQ(platform::GetVersionString(table, "FileDescription"),
              "Screen Navigation Configuration Plug-in");
}

} // namespace
