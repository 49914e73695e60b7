// The translation commands against in-process components that record every call they receive.
#include "PluginFixture.h"
#include "Translation.h"
#include "mavrtl/mavrtl.h"
#include "platform/com.h"

#include "../host/TranslationComponents.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace navdov;
using navdov::testing::CScopedEnv;
using navdov::testing::CurrentDirectory;
using navdov::testing::PluginFixture;
using platform::BSTR;
using platform::HRESULT;
using testsupport::CScratchFolder;

namespace {

std::string Narrow(std::u16string_view text) {
    return platform::WideToNarrow(text);
}
// Component arguments arrive as BSTR and take this overload, so that recorded calls can be
// compared with plain strings.
std::string Narrow(BSTR text) {
    return Narrow(platform::BstrView(text));
}
// Left, top, width and height, in the order in which the editor's methods take them.
std::string RectText(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," +
           std::to_string(h);
}

// What the components were asked, one line per call, in order; and what they answer.
struct Recording {
    std::vector<std::string> calls;
    // Counts constructions and is never lowered. Creating a component adds no line to the calls,
    // so this is the direct way to see that one was made.
    int instances = 0;
    HRESULT openResult = platform::S_OK;     // the writer's Open
    HRESULT openFileResult = platform::S_OK; // the editor's OpenFile
};

// Both components share the reference counting of a recording object.
template <typename Interface> class CRecordingComponent : public Interface {
public:
    // The recording is held by reference and must outlive the component, which still writes to it
    // in its last Release.
    CRecordingComponent(Recording& recording, const platform::IID& iid)
        : log(recording), ownIid(iid) {
        ++log.instances;
    }
    // Has to be virtual, because Release deletes the derived object through this base class.
    virtual ~CRecordingComponent() = default;

    HRESULT QueryInterface(const platform::IID& iid, void** object) override {
        // Answers to IUnknown and to the one interface the derived class names. For another id the
        // pointer is cleared and no reference is added.
        if (iid == platform::IID_IUnknown || iid == ownIid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return platform::S_OK;
        }
        *object = nullptr;
        return platform::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override {
        // Only the release that destroys the object is recorded. A "Release" at the end of an
        // expected list therefore proves that the command gave back every reference; a leaked one
        // would leave the line out.
        if (--refs == 0) {
            log.calls.push_back("Release");
            delete this;
            return 0;
        }
        return refs;
    }
    // Recorded like the other calls. No expected list contains it, so a command that began to ask
    // for the error text would fail the exact comparisons.
    HRESULT GetLastErrorText(BSTR* message) override {
        *message = platform::SysAllocString(u"");
        return Record("GetLastErrorText");
    }

protected:
    // Returns S_OK so that most methods are a single line. Open and OpenFile record first and then
    // return the result the test has set, so a failing call shows up in the list too.
    HRESULT Record(std::string call) {
        log.calls.push_back(std::move(call));
        return platform::S_OK;
    }
    Recording& log;

private:
    platform::IID ownIid;
    // The first reference belongs to whoever called new: the factory, or the deep tree test, which
    // creates its writer directly.
    std::uint32_t refs = 1;
};

class CRecordingWriter final : public CRecordingComponent<TranslationWriter> {
public:
    explicit CRecordingWriter(Recording& recording)
        : CRecordingComponent(recording, IID_TranslationWriter) {}
    HRESULT Open(BSTR path) override {
        Record("Open(" + Narrow(path) + ")");
        return log.openResult;
    }
    HRESULT GetLanguageCount(std::int32_t*) override { return Record("GetLanguageCount"); }
    HRESULT GetLanguage(std::int32_t, BSTR*) override { return Record("GetLanguage"); }
    HRESULT AddLanguage(BSTR) override { return Record("AddLanguage"); }
    HRESULT Commit() override { return Record("Commit"); }
    HRESULT Create(BSTR path) override { return Record("Create(" + Narrow(path) + ")"); }
    HRESULT GetTextCount(std::int32_t*) override { return Record("GetTextCount"); }
    // The flags are recorded with the text, so the expected lines also pin them to 0.
    HRESULT AddText(BSTR text, std::int32_t flags) override {
        return Record("AddText(" + Narrow(text) + "," + std::to_string(flags) + ")");
    }
    HRESULT GetTranslation(BSTR, BSTR, BSTR*) override { return Record("GetTranslation"); }
};

class CRecordingEditor final : public CRecordingComponent<TranslationEditor> {
public:
    explicit CRecordingEditor(Recording& recording)
        : CRecordingComponent(recording, IID_TranslationEditor) {}
    HRESULT IsModified(bool*) override { return Record("IsModified"); }
    // The path is recorded exactly as passed, which lets the tests tell an absolute path from a
    // relative one.
    HRESULT OpenFile(BSTR path, std::int32_t l, std::int32_t t, std::int32_t w,
                     std::int32_t h) override {
        Record("OpenFile(" + Narrow(path) + "," + RectText(l, t, w, h) + ")");
        return log.openFileResult;
    }
    HRESULT OpenEmpty(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) override {
        return Record("OpenEmpty(" + RectText(l, t, w, h) + ")");
    }
    HRESULT Save() override { return Record("Save"); }
    HRESULT Close() override { return Record("Close"); }
};

template <typename Component> class CRecordingFactory final : public platform::IClassFactory {
public:
    explicit CRecordingFactory(Recording& recording) : log(recording) {}
    HRESULT QueryInterface(const platform::IID& iid, void** object) override {
        if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
            *object = static_cast<platform::IClassFactory*>(this);
            AddRef();
            return platform::S_OK;
        }
        *object = nullptr;
        return platform::E_NOINTERFACE;
    }
    // The factory is a member of the fixture, so its counts are constants that never reach 0 and
    // nothing deletes it.
    std::uint32_t AddRef() override { return 2; } // lives as long as the fixture
    std::uint32_t Release() override { return 1; }
    HRESULT CreateInstance(platform::IUnknown*, const platform::IID& iid, void** object) override {
        // The new component starts with one reference, QueryInterface adds the caller's, and
        // Release drops the first, which leaves 1. If the interface is refused, the same Release
        // takes the count to 0 and destroys the component, so neither path leaks.
        auto* component = new Component(log);
        const HRESULT hr = component->QueryInterface(iid, object);
        component->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return platform::S_OK; }

private:
    Recording& log;
};

// Resolves symbolic links, since the temporary folder may lie behind one and its spelling would
// then differ from that of the current directory. Gives an empty string when the path cannot be
// resolved.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// What the host run-time finds for a path from the current directory ("" for nothing).
std::string Found(const std::string& path) {
    // The result belongs to the caller: it is copied into a string first and then given back with
    // cor_free.
    char* found = cor_path_find(path.c_str());
    std::string text = found != nullptr ? found : "";
    cor_free(found);
    return text;
}

// The recording components registered for the remote server context only: they are found only
// when the plug-in asks for any server context, as it must.
class TranslationTest : public PluginFixture {
protected:
    // The order matters: the base fixture is ready before the factories are registered, and the
    // document comes last. A failed ASSERT leaves the function at once, so the later steps do not
    // run.
    void SetUp() override {
        PluginFixture::SetUp();
        ASSERT_EQ(platform::CoRegisterClassObject(CLSID_TranslationWriter, &writerFactory,
                                                  platform::CLSCTX_REMOTE_SERVER,
                                                  platform::REGCLS_MULTIPLEUSE, &writerCookie),
                  platform::S_OK);
        ASSERT_EQ(platform::CoRegisterClassObject(CLSID_TranslationEditor, &editorFactory,
                                                  platform::CLSCTX_REMOTE_SERVER,
                                                  platform::REGCLS_MULTIPLEUSE, &editorCookie),
                  platform::S_OK);
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char pattern[] = "/tmp/navdov-translation-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        root = NewDocument();
    }
    // The factories are revoked while they still exist, as they are members of the fixture. The
    // files go before the folder, because rmdir removes only an empty one.
    void TearDown() override {
        platform::CoRevokeClassObject(writerCookie);
        platform::CoRevokeClassObject(editorCookie);
        PluginFixture::TearDown();
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
        ::rmdir(folder.c_str());
    }

    // Makes the document one saved as <folder>/nav.xml.
    void SaveAs() {
        // Tells the plug-in the path through its save notification. The helper itself writes no
        // nav.xml, as the tests need only the folder that the path names.
        OnSaveComplete(root.get(), platform::NarrowToWide(folder + "/nav.xml").c_str());
    }
    std::string MakeFile(const std::string& name) {
        std::string path = folder + "/" + name;
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before a command can look for it.
        std::ofstream(path) << "source\n";
        files.push_back(path);
        return path;
    }
    void SetTranslationFile(const char16_t* value) {
        // Needs the item to exist, so it cannot be used once a test has removed TranslationFile
        // from the document.
        root->FindItem(u"TranslationFile")->SetValue(value);
    }
    // A Node whose three texts are its name followed by ".2", ".T" and ".D".
    CDovXMLContainer* Texts(CDovXMLContainer* node) {
        // The three values are built from the node's name, so each recorded text tells which node
        // and which item it came from.
        const std::u16string name = node->GetName();
        node->FindItem(u"LineTwo")->SetValue((name + u".2").c_str());
        node->FindItem(u"Title")->SetValue((name + u".T").c_str());
        node->FindItem(u"Description")->SetValue((name + u".D").c_str());
        return node;
    }
    // The order in which a node's texts are written: name, LineTwo, Title, Description. It has to
    // match what Texts sets.
    static std::vector<std::string> TextsOf(const std::string& name) {
        return {"AddText(" + name + ",0)", "AddText(" + name + ".2,0)", "AddText(" + name + ".T,0)",
                "AddText(" + name + ".D,0)"};
    }

    // Declared before the factories that refer to it, so it is destroyed after them.
    Recording recording;
    CRecordingFactory<CRecordingWriter> writerFactory{recording};
    CRecordingFactory<CRecordingEditor> editorFactory{recording};
    std::uint32_t writerCookie = 0;
    std::uint32_t editorCookie = 0;
    std::string folder;
    std::vector<std::string> files;
    std::unique_ptr<CDovXMLConfig> root;
};

using Calls = std::vector<std::string>;

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

TEST_F(TranslationTest, UpdateWritesEveryNodeDepthFirstIntoANewFile) {
    SaveAs();
    SetTranslationFile(u"texts.csv");
    // The tree is Plant with Boiler and Pumps, P1 below Pumps, and Utilities beside Plant. Depth
    // first puts P1 before Utilities.
    CDovXMLContainer* parent = Texts(AddNode(root.get(), u"Plant"));
    Texts(AddChildNode(parent, u"Boiler"));
    CDovXMLContainer* pumps = AddChildNode(parent, u"Pumps");
    Texts(AddChildNode(pumps, u"P1"));
    // A node without a Description and one with empty texts: missing items are skipped,
    // empty values are written.
    pumps->FindItem(u"Title")->SetValue(u"Pumps.T");
    CDovXMLItem* description = pumps->FindItem(u"Description");
    ASSERT_TRUE(pumps->RemoveItem(u"Description"));
    delete description; // handed back by the removal
    Texts(AddNode(root.get(), u"Utilities"));

    UpdateTranslationFile(root.get());

    // No texts.csv exists yet, so Create gets the name as stored. Pumps adds three lines instead
    // of four: its name, the empty LineTwo and its Title, with nothing for the removed
    // Description.
    EXPECT_EQ(recording.calls, Join({{"Create(texts.csv)"},
                                     TextsOf("Plant"),
                                     TextsOf("Boiler"),
                                     {"AddText(Pumps,0)", "AddText(,0)", "AddText(Pumps.T,0)"},
                                     TextsOf("P1"),
                                     TextsOf("Utilities"),
                                     {"Commit", "Release"}}));
    EXPECT_EQ(CurrentDirectory(), RealPath(folder)) << "the configuration file's folder";
}

TEST_F(TranslationTest, UpdateOpensAFoundFileAndCreatesItAnewWhenOpenFails) {
    SaveAs();
    MakeFile("texts.csv");
    SetTranslationFile(u"texts.csv");
    AddNode(root.get(), u"Main");
    // Only the name is set. The other three items exist with empty values, and each still leads to
    // a call.
    const Calls mainTexts = {"AddText(Main,0)", "AddText(,0)", "AddText(,0)", "AddText(,0)"};

    UpdateTranslationFile(root.get());
    // Has to follow the command, which made the document's folder the current one; before that the
    // relative name would be looked up elsewhere.
    const std::string found = Found("texts.csv"); // from the folder the command went to
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(recording.calls, Join({{"Open(" + found + ")"}, mainTexts, {"Commit", "Release"}}));

    recording.calls.clear();
    // S_FALSE is 1, a success code by COM's rules, so a test for failure codes alone would not
    // reach Create. The file is then created under the path that was found, not under the stored
    // name.
    recording.openResult = platform::S_FALSE; // anything but 0 counts as a failure
    UpdateTranslationFile(root.get());
    EXPECT_EQ(
        recording.calls,
        Join({{"Open(" + found + ")", "Create(" + found + ")"}, mainTexts, {"Commit", "Release"}}));
}

TEST_F(TranslationTest, UpdateOfAnUnsavedDocumentLeavesTheCurrentDirectory) {
    const std::string before = CurrentDirectory();
    SetTranslationFile(u"nowhere/texts.csv");
    UpdateTranslationFile(root.get());
    // The document has no nodes, so Commit follows Create directly. The folder "nowhere" need not
    // exist, because the recording writer touches no file.
    EXPECT_EQ(recording.calls, (Calls{"Create(nowhere/texts.csv)", "Commit", "Release"}));
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(TranslationTest, EditOpensTheFoundFileAbsoluteOverTheMainWindow) {
    SaveAs();
    MakeFile("texts.csv");
    SetTranslationFile(u"texts.csv");
    const std::string window = RectText(100, 50, 800, 600); // the fixture's main window

    // Built from the folder as the document was saved, while the update test above expects the
    // path that the run-time search returned.
    const std::string absolute = "OpenFile(" + folder + "/texts.csv," + window + ")";

    EditTranslationFile(root.get());
    EXPECT_EQ(recording.calls, (Calls{absolute, "Release"}));

    recording.calls.clear();
    // When OpenFile fails, the same editor is asked to open empty over the same rectangle. The
    // single Release shows that no second editor was made.
    recording.openFileResult = platform::E_FAIL;
    EditTranslationFile(root.get());
    EXPECT_EQ(recording.calls, (Calls{absolute, "OpenEmpty(" + window + ")", "Release"}));
}

TEST_F(TranslationTest, EditFallsBackToAnEmptyEditor) {
    SaveAs();
    // The fixture holds left, top, right and bottom, while the editor takes width and height: -20
    // - (-1920) = 1900 and 1010 - 10 = 1000. A negative left edge must pass through unchanged.
    app.mainWindow[0] = -1920; // a main window on a monitor left of the primary one
    app.mainWindow[1] = 10;
    app.mainWindow[2] = -20;
    app.mainWindow[3] = 1010;
    const std::string window = RectText(-1920, 10, 1900, 1000);
    const Calls empty = {"OpenEmpty(" + window + ")", "Release"};

    SetTranslationFile(u"");
    EditTranslationFile(root.get());
    EXPECT_EQ(recording.calls, empty) << "empty value";

    recording.calls.clear();
    SetTranslationFile(u"missing.csv");
    EditTranslationFile(root.get());
    EXPECT_EQ(recording.calls, empty) << "file not found";
    // The command moves to the document's folder even though the file is not found there.
    EXPECT_EQ(CurrentDirectory(), RealPath(folder));
}

TEST_F(TranslationTest, EditOfAnUnsavedDocumentPassesTheFoundPathUnchanged) {
    const std::string before = CurrentDirectory();
    MakeFile("texts.csv");
    // The test itself makes the folder current, because an unsaved document gives the command no
    // folder to go to.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    SetTranslationFile(u"texts.csv");
    EditTranslationFile(root.get());
    EXPECT_EQ(recording.calls,
              (Calls{"OpenFile(" + Found("texts.csv") + "," + RectText(100, 50, 800, 600) + ")",
                     "Release"}));
    EXPECT_EQ(CurrentDirectory(), RealPath(folder)) << "an unsaved document changes nothing";
    // The current directory belongs to the whole process, so it is put back for later tests and
    // before TearDown removes the folder.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(TranslationTest, EachDocumentsFileIsTheOneBesideIt) {
    // Two documents in two folders, each with a texts.csv beside it; the second opened last.
    CScratchFolder second("navdov-second");
    ASSERT_FALSE(second.path.empty());
    std::ofstream(second.path + "/texts.csv") << "source\n";
    MakeFile("texts.csv");
    SetTranslationFile(u"texts.csv");
    // The first document is opened before the other one. Code that remembered only the last opened
    // path would look for the first document's file in the second folder.
    OnOpen(root.get(), platform::NarrowToWide(folder + "/nav.xml").c_str());
    auto other = NewDocument();
    other->FindItem(u"TranslationFile")->SetValue(u"texts.csv");
    OnOpen(other.get(), platform::NarrowToWide(second.path + "/nav.xml").c_str());
    const std::string window = RectText(100, 50, 800, 600);
    // Goes through the plug-in's command entry, where 6004 runs the update and 6005 the editor.
    // The record is cleared first, so each result holds the calls of one command only.
    const auto run = [&](int command, CDovXMLConfig* document) {
        recording.calls.clear();
        EXPECT_EQ(OnPlugInCommand(command, document, document, nullptr), 0);
        return recording.calls;
    };

    // The full path is needed here, as no command has yet changed the current directory to this
    // folder.
    const std::string firstFile = Found(folder + "/texts.csv");
    EXPECT_EQ(run(6004, root.get()), (Calls{"Open(" + firstFile + ")", "Commit", "Release"}));
    EXPECT_EQ(CurrentDirectory(), RealPath(folder)) << "the first document's folder";
    EXPECT_EQ(run(6005, root.get()),
              (Calls{"OpenFile(" + folder + "/texts.csv," + window + ")", "Release"}));
    EXPECT_EQ(run(6004, other.get()),
              (Calls{"Open(" + Found(second.path + "/texts.csv") + ")", "Commit", "Release"}));
    EXPECT_EQ(CurrentDirectory(), RealPath(second.path));

    // A new document has no folder, even after others were opened: the current directory stays.
    auto fresh = NewDocument();
    fresh->FindItem(u"TranslationFile")->SetValue(u"new.csv");
    // Makes the other document the last one opened again, so a folder wrongly carried over to the
    // new document would show.
    OnOpen(other.get(), platform::NarrowToWide(second.path + "/nav.xml").c_str());
    // A directory that belongs to neither document, so that staying there can be told from moving
    // to one of their folders.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(run(6004, fresh.get()), (Calls{"Create(new.csv)", "Commit", "Release"}));
    EXPECT_EQ(CurrentDirectory(), "/");

    // A document whose folder is gone: its relative file is neither read nor made in the folder
    // that happens to be current (the second's, which has a texts.csv too).
    ASSERT_EQ(::chdir(second.path.c_str()), 0);
    const std::string moved = folder + ".moved";
    // Renaming takes the folder away without deleting its contents. It is renamed back at the end,
    // so that TearDown finds the file and the folder under their own names.
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    EXPECT_EQ(run(6004, root.get()), Calls{}) << "no writer at all";
    // Unlike the update, the editor still opens, but empty: the texts.csv in the current folder is
    // not this document's.
    EXPECT_EQ(run(6005, root.get()), (Calls{"OpenEmpty(" + window + ")", "Release"}));
    ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
}

TEST_F(TranslationTest, WithoutTheItemOrTheComponentNothingHappens) {
    SaveAs();
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    ASSERT_TRUE(root->RemoveItem(u"TranslationFile"));
    delete file; // handed back by the removal
    UpdateTranslationFile(root.get());
    EXPECT_EQ(recording.instances, 0) << "the writer is created only for an existing item";
    EditTranslationFile(root.get());
    // The editor is created before the item is looked up, unlike the writer. Without the item it
    // is released again with neither OpenFile nor OpenEmpty called.
    EXPECT_EQ(recording.instances, 1);
    EXPECT_EQ(recording.calls, (Calls{"Release"}));

    // Neither component registered anywhere: both commands end silently.
    platform::CoRevokeClassObject(writerCookie);
    platform::CoRevokeClassObject(editorCookie);
    char pattern[] = "/tmp/navdov-components-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Points the component search at an empty folder, so that with both factories revoked a
    // component cannot be found there either.
    CScopedEnv noComponents("NAVDOV_COMPONENT_DIR", pattern);
    recording.calls.clear();
    // A fresh document has its TranslationFile item again. With the old one the update would end
    // at the missing item and never try to create a writer.
    root = NewDocument();
    UpdateTranslationFile(root.get());
    EditTranslationFile(root.get());
    EXPECT_TRUE(recording.calls.empty());
    ::rmdir(pattern);
}

TEST_F(TranslationTest, NodeTextsOfADeepTreeDoNotExhaustTheStack) {
    // A stored file may nest nodes far deeper than any thread's stack would allow a recursive
    // walk to follow.
    constexpr int kDepth = 150000;
    auto top = std::make_unique<CDovXMLContainer>(u"n", u"Node", 8);
    CDovXMLContainer* last = top.get();
    // Pointers to the Children lists from the top down, kept only for taking the tree apart. The
    // tree owns the lists.
    std::vector<CDovXMLAggregate*> chain;
    for (int i = 0; i < kDepth; ++i) {
        auto children = std::make_unique<CDovXMLAggregate>(u"Children");
        auto child = std::make_unique<CDovXMLContainer>(u"n", u"Node", 8);
        // Taken before release empties the smart pointer, since the next round hangs its child
        // below this node.
        CDovXMLContainer* next = child.get();
        children->AddContainer(child.release());
        chain.push_back(children.get());
        last->AddAggregate(children.release());
        last = next;
    }
    CRecordingWriter* writer = new CRecordingWriter(recording);
    AddNodeTexts(writer, top.get());
    writer->Release();
    // These nodes are built without items, so each adds only its name: the top and 150000
    // descendants make 150001 lines, and the Release makes 150002.
    EXPECT_EQ(recording.calls.size(), static_cast<std::size_t>(kDepth) + 2); // + Release

    // Taken apart from the bottom, so that destroying the test's tree is no deep recursion.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // RemoveAt only detaches the member, so the pointer is fetched first and deleted
        // afterwards. Going from the deepest list upwards, each deleted node has an already empty
        // list and its destructor goes no deeper.
        CDovXMLObj* member = (*it)->GetAt(0);
        (*it)->RemoveAt(0);
        delete member;
    }
}

// The commands with the real writer, found through the registry of the build.
class TranslationFileTest : public PluginFixture {};

TEST_F(TranslationFileTest, UpdatesKeepTheTranslatorsWork) {
    CScopedEnv defaultRegistry("NAVDOV_COMPONENT_DIR", nullptr);
    char pattern[] = "/tmp/navdov-update-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string file = folder + "/texts.csv";
    auto root = NewDocument();
    OnSaveComplete(root.get(), platform::NarrowToWide(folder + "/nav.xml").c_str());
    root->FindItem(u"TranslationFile")->SetValue(u"texts.csv");
    CDovXMLContainer* plant = AddNode(root.get(), u"Plant");
    // The comma forces the writer to put quotes around this text in the file.
    plant->FindItem(u"Title")->SetValue(u"Plant, overview");
    AddChildNode(plant, u"Boiler");
    // Binary mode keeps the byte order mark and the CR LF line ends as they are, so the comparison
    // covers every byte.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    UpdateTranslationFile(root.get());
    EXPECT_EQ(read(file), "\xEF\xBB\xBF"
                          "source\r\nPlant\r\n\"Plant, overview\"\r\nBoiler\r\n")
        << "a new file: each text once, empty texts left out";

    // Plays the translator, who added a "de" column. The literal is split after \x9C because a hex
    // escape takes in all hex digits that follow, and the "be" of "bersicht" would become part of
    // it.
    std::ofstream(file, std::ios::binary) << "source,de\r\nPlant,Anlage\r\n"
                                             "\"Plant, overview\",\"Anlage, \xC3\x9C"
                                             "bersicht\"\r\nBoiler,Kessel\r\n";
    AddNode(root.get(), u"Pumps");
    UpdateTranslationFile(root.get());
    // The rows and their translations stay in place, and the new text goes to the end with an
    // empty cell for "de". The byte order mark is back, although the translator's file had none.
    EXPECT_EQ(read(file), "\xEF\xBB\xBF"
                          "source,de\r\nPlant,Anlage\r\n\"Plant, overview\",\"Anlage, \xC3\x9C"
                          "bersicht\"\r\nBoiler,Kessel\r\nPumps,\r\n");

    std::remove(file.c_str());
    ::rmdir(folder.c_str());
}

TEST_F(TranslationFileTest, FilesThatAreNoRegularFilesNeverBlockACommand) {
    // A FIFO without a writer as the translation file and as a screen: validation and both
    // translation commands finish and leave it as it is. Under an alarm in a child, so that a
    // command that blocks fails the test.
    CScopedEnv defaultRegistry("NAVDOV_COMPONENT_DIR", nullptr);
    CScratchFolder folder("navdov-fifo");
    ASSERT_FALSE(folder.path.empty());
    const std::string fifo = folder.path + "/texts.csv";
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here
    // nobody does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto root = NewDocument();
    root->FindItem(u"TranslationFile")->SetValue(u"texts.csv");
    // The same FIFO is the node's screen, so validation meets it as well as the translation
    // commands.
    AddNode(root.get(), u"Main", u"texts.csv");
    OnSaveComplete(root.get(), platform::NarrowToWide(folder.path + "/nav.xml").c_str());

    // The commands run in the child, so only what they do to the file system can be checked
    // afterwards.
    const int result = testsupport::RunWithinSeconds(10, [&] {
        for (int command : {6001, 6004, 6005}) {
            OnPlugInCommand(command, root.get(), root.get(), nullptr);
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "-1: a command blocked or crashed";
    struct stat status {};
    // lstat looks at the entry itself and does not open it, so the check cannot block. A command
    // that had replaced the FIFO with a regular file would fail the next line.
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "left as it was";
}
