// The numbers and names that the plug-in and its hosts share: the commands a host sends, the
// string ids of the plug-in's language library, and the names of the schema's types, parts and
// attributes. Both sides include this one definition.
#pragma once

#include <cstdint>

namespace navdov {

// Commands: the plug-in's own (6001-6005), the workbench's edit commands it decides on, and the
// notification of a changed value.
namespace command {
inline constexpr std::uint32_t Validate = 6001;
inline constexpr std::uint32_t MakeRelative = 6002;
inline constexpr std::uint32_t MakeAbsolute = 6003;
inline constexpr std::uint32_t UpdateTranslation = 6004;
inline constexpr std::uint32_t EditTranslation = 6005;
inline constexpr std::uint32_t Delete = 32772;
inline constexpr std::uint32_t Rename = 32773;
inline constexpr std::uint32_t NewObject = 32777;
inline constexpr std::uint32_t NewAttribute = 32779;
inline constexpr std::uint32_t Copy = 57634;
inline constexpr std::uint32_t Cut = 57635;
inline constexpr std::uint32_t Paste = 57637;
inline constexpr std::uint32_t PasteSpecial = 57639;
inline constexpr std::uint32_t Help = 57667;
inline constexpr std::uint32_t ValueChanged = 65536;
} // namespace command

// String ids of the language library.
namespace stringid {
inline constexpr unsigned ScreenFilter = 106;
inline constexpr unsigned TranslationFilter = 5065;
inline constexpr unsigned PluginName = 5052;
inline constexpr unsigned DocTemplate = 5998;
inline constexpr unsigned ImageStrip = 5500;
// Messages of the check; %1 is the node concerned, written as its path of names.
inline constexpr unsigned LaterTopNodeHasChildren = 5050;
inline constexpr unsigned LaterTopNodeHasNoAction = 5053;
inline constexpr unsigned OverlayWithoutScreen = 5055;
inline constexpr unsigned ScriptWithoutEntryPoint = 5056;
inline constexpr unsigned ScreenNotRelative = 5057;
inline constexpr unsigned ScreenMissing = 5058;
inline constexpr unsigned ScreenNotAbsolute = 5059;
inline constexpr unsigned WalkStopped = 5054;
inline constexpr unsigned WalkFoundNothing = 5060;
// The message box of a script action chosen for a node with children.
inline constexpr unsigned ScriptNodeHasChildren = 5051;
} // namespace stringid

// Names of the schema: object types, the parts of a node and the attributes the plug-in reads.
namespace schema {
inline constexpr char16_t RootName[] = u"Navigation Configuration";
inline constexpr char16_t Node[] = u"Node";
inline constexpr char16_t Computer[] = u"Computer";
inline constexpr char16_t Variables[] = u"Variables";
inline constexpr char16_t Children[] = u"Children";
inline constexpr char16_t ComputerIncludeList[] = u"ComputerIncludeList";
inline constexpr char16_t ComputerExcludeList[] = u"ComputerExcludeList";
inline constexpr char16_t ScriptArguments[] = u"ScriptArguments";
inline constexpr char16_t ActionType[] = u"ActionType";
inline constexpr char16_t ScreenName[] = u"ScreenName";
inline constexpr char16_t EntryPointName[] = u"EntryPointName";
inline constexpr char16_t Title[] = u"Title";
inline constexpr char16_t TranslationFile[] = u"TranslationFile";
inline constexpr char16_t FilterType[] = u"FilterType";
inline constexpr char16_t FilterValue[] = u"FilterValue";
// Values of ActionType.
inline constexpr char16_t Overlay[] = u"Overlay";
inline constexpr char16_t Script[] = u"Script";
} // namespace schema

} // namespace navdov
