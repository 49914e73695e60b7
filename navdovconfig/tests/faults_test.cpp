// The exports that build trees, one fault at a time: each fills or adds its objects whole, or
// leaves the tree as it was.
#include "PluginFixture.h"

#include "objmodel/DovXMLFile.h"
#include "testsupport/FaultInjection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace navdov::testing {
namespace {

using testsupport::FaultKind;
using testsupport::FaultPoint;

using ExportFaults = PluginFixture;

// The whole state of a tree, as the file would hold it.
std::string Xml(const CDovXMLObj& object) {
    std::string bytes;
    {
        CDovXMLOutFile file(bytes);
        object.WriteXML(file);
        EXPECT_TRUE(file.Flush());
    }
    return bytes;
}

TEST_F(ExportFaults, ANewDocumentIsFilledWholeOrNotAtAll) {
    const std::string whole = Xml(*NewDocument());
    const std::string blank = Xml(CDovXMLConfig());
    auto root = std::make_unique<CDovXMLConfig>();
    // The plug-in keeps the file of each document it was handed, a new one's too; that entry is
    // kept on purpose, so each run's document has it before the run.
    testsupport::FaultOptions options;
    options.prepare = [&] { State().documentPaths[root.get()]; };
    const int runs = testsupport::ForEachFault(
        {FaultKind::Allocation}, [&] { OnNew(root.get()); },
        [&](const FaultPoint& point) {
            const std::string now = Xml(*root);
            EXPECT_TRUE(now == blank || now == whole) << point.Describe() << ":\n" << now;
            root = std::make_unique<CDovXMLConfig>();
        },
        options);
    EXPECT_GT(runs, 0);
    EXPECT_EQ(Xml(*root), whole);
}

TEST_F(ExportFaults, RefillingADocumentReplacesItsNamesakesWholeOrNotAtAll) {
    // A document that has been filled and changed before: its three items are replaced by new
    // ones, and every other part stays. What a run replaces is destroyed, not leaked (each run
    // must give back all it allocated); a run that fails puts the old items back.
    const auto filled = [] {
        auto root = NewDocument();
        root->FindItem(u"TranslationFile")->SetValue(u"old.csv");
        root->FindItem(u"ButtonIcons")->SetBool(true);
        auto extra = std::make_unique<CDovXMLItem>(u"Extra", u"string");
        root->AddItem(extra.get());
        static_cast<void>(extra.release());
        AddNode(root.get(), u"Main");
        return root;
    };
    auto root = filled();
    const std::string before = Xml(*root);
    OnNew(root.get());
    const std::string after = Xml(*root);
    EXPECT_EQ(root->FindItem(u"TranslationFile")->Value(), u"");
    EXPECT_EQ(root->FindItem(u"ButtonIcons")->Value(), u"false");
    EXPECT_NE(root->FindItem(u"Extra"), nullptr);
    EXPECT_EQ(root->GetContainerCount(), 1);
    EXPECT_EQ(after, [] {
        auto expected = NewDocument();
        auto extra = std::make_unique<CDovXMLItem>(u"Extra", u"string");
        expected->AddItem(extra.get());
        static_cast<void>(extra.release());
        AddNode(expected.get(), u"Main");
        return Xml(*expected);
    }());

    root = filled();
    const int runs = testsupport::ForEachFault(
        {FaultKind::Allocation}, [&] { OnNew(root.get()); },
        [&](const FaultPoint& point) {
            const std::string now = Xml(*root);
            EXPECT_TRUE(now == before || now == after) << point.Describe() << ":\n" << now;
        },
        [&] {
            testsupport::FaultOptions options;
            options.prepare = [&] {
                root = filled();
                State().documentPaths[root.get()];
            };
            return options;
        }());
    EXPECT_GT(runs, 0);
    EXPECT_EQ(Xml(*root), after);
}

TEST_F(ExportFaults, ANewNodeOrComputerIsFilledWholeOrNotAtAll) {
    for (const char16_t* type : {u"Node", u"Computer"}) {
        SCOPED_TRACE(platform::WideToNarrow(type));
        const std::string blank = Xml(CDovXMLContainer(u"New", type, 8));
        CDovXMLContainer filled(u"New", type, 8);
        OnAddConfigObject(&filled);
        const std::string whole = Xml(filled);
        auto container = std::make_unique<CDovXMLContainer>(u"New", type, 8);
        // A map keeps the room it had once taken when its entries are taken back; that memory
        // goes with the container, which each check replaces.
        testsupport::FaultOptions options;
        options.expectNoLeak = false;
        const int runs = testsupport::ForEachFault(
            {FaultKind::Allocation}, [&] { OnAddConfigObject(container.get()); },
            [&](const FaultPoint& point) {
                const std::string now = Xml(*container);
                EXPECT_TRUE(now == blank || now == whole) << point.Describe() << ":\n" << now;
                container = std::make_unique<CDovXMLContainer>(u"New", type, 8);
            },
            options);
        EXPECT_GT(runs, 0);
        EXPECT_EQ(Xml(*container), whole);
    }
}

TEST_F(ExportFaults, ADropAddsAWholeNodeOrNothing) {
    auto root = NewDocument();
    AddNode(root.get(), u"Main", u".\\Screens\\Main.scr");
    State().configFilePath = u"/proj/nav.xml";
    CFileList dropped({u"/proj/Screens/Boiler.scr"});
    const auto takeBackTheDrop = [&root] {
        const std::int32_t last = root->GetContainerCount() - 1;
        const std::unique_ptr<CDovXMLContainer> added(root->GetContainerAt(last));
        root->RemoveContainerAt(last);
    };
    const std::string before = Xml(*root);
    ASSERT_EQ(OnDrop(&dropped, 0, root.get()), 4);
    const std::string whole = Xml(*root);
    takeBackTheDrop();
    ASSERT_EQ(Xml(*root), before);
    int failed = 0;
    const int runs = testsupport::ForEachFault(
        {FaultKind::Allocation}, [&] { failed += OnDrop(&dropped, 0, root.get()) != 4 ? 1 : 0; },
        [&](const FaultPoint& point) {
            const std::string now = Xml(*root);
            EXPECT_TRUE(now == before || now == whole) << point.Describe();
            if (now == whole) {
                // The drop went through after all; the next run starts from the old tree.
                takeBackTheDrop();
            }
        },
        [] {
            testsupport::FaultOptions options;
            options.expectNoLeak = false; // a node taken back in the check is the test's
            return options;
        }());
    EXPECT_GT(runs, 0);
    EXPECT_GT(failed, 0) << "no run reported a failed drop";
    EXPECT_EQ(Xml(*root), whole);
}

TEST_F(ExportFaults, ACheckThatCannotRunToItsEndNeverSaysValid) {
    // Out of memory anywhere in opening or saving a valid document: the answer is the document's
    // messages or the notice that the check stopped, never the empty text of a valid document.
    auto root = NewDocument();
    CDovXMLContainer* main = AddNode(root.get(), u"Main");
    main->FindItem(u"ActionType")->SetValue(u"NoAction");
    const std::u16string file = u"/proj/nav.xml";
    ASSERT_EQ(std::u16string(OnOpen(root.get(), file.c_str())), u"");
    ASSERT_EQ(std::u16string(OnSave(root.get(), file.c_str())), u"");
    for (const auto check : {&OnOpen, &OnSave}) {
        std::u16string answer;
        testsupport::FaultOptions options;
        options.expectNoLeak = false; // the plug-in keeps its texts and the document's file
        const int runs = testsupport::ForEachFault(
            {FaultKind::Allocation}, [&] { answer = check(root.get(), file.c_str()); },
            [&](const FaultPoint& point) { EXPECT_NE(answer, u"") << point.Describe(); }, options);
        EXPECT_GT(runs, 0);
        EXPECT_EQ(answer, u"") << "the last run had no fault";
    }
}

} // namespace
} // namespace navdov::testing
