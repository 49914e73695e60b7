// Helpers of the configuration-file tests: sample trees, temporary folders and file bytes.
#pragma once

#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace xmltest {

inline CDovXMLItem* AddKey(CDovXMLObj& parent, const char16_t* name, const char16_t* type,
                           const char16_t* value) {
    auto item = std::make_unique<CDovXMLItem>(name, type);
    item->SetValue(value);
    parent.AddItem(item.get());
    return item.release();
}

inline CDovXMLContainer* AddBox(CDovXMLObj& parent, const char16_t* name, const char16_t* type,
                                std::int32_t icon) {
    auto box = std::make_unique<CDovXMLContainer>(name, type, icon);
    parent.AddContainer(box.get());
    return box.release();
}

inline CDovXMLAggregate* AddCab(CDovXMLObj& parent, const char16_t* name) {
    auto cab = std::make_unique<CDovXMLAggregate>(name);
    parent.AddAggregate(cab.get());
    return cab.release();
}

// The sample document of the file format: one node with a few of its items, a child node and
// the root's project settings. Its bytes are data/navigation.xml.
inline std::unique_ptr<CDovXMLConfig> MakeSampleDocument() {
    auto root = std::make_unique<CDovXMLConfig>(u"Navigation Configuration", u"", 0);
    CDovXMLContainer* main = AddBox(*root, u"Main", u"Node", 8);
    AddBox(*main, u"Variables", u"Variables", 11);
    AddKey(*main, u"ForegroundColor", u"color", u"301989888");
    AddKey(*main, u"BackgroundColor", u"color", u"251658240");
    // Title before ActionType: they share a bucket, and the one added last is written first.
    AddKey(*main, u"Title", u"string", u"Sales & \"Service\"");
    AddKey(*main, u"ActionType", u"enum", u"Overlay")->SetEnumValues(u"Overlay,Script,NoAction");
    CDovXMLItem* screen = AddKey(*main, u"ScreenName", u"file", u"Overview");
    screen->SetFilter(u"*.*");
    screen->SetFlags(530440);
    AddKey(*main, u"InheritVariables", u"bool", u"false");
    AddKey(*main, u"LineTwo", u"string", u"");
    AddCab(*main, u"ComputerIncludeList");
    CDovXMLAggregate* children = AddCab(*main, u"Children");
    auto detail = std::make_unique<CDovXMLContainer>(u"Detail", u"Node", 8);
    AddKey(*detail, u"Title", u"string", u"Detail");
    children->AddContainer(detail.get());
    static_cast<void>(detail.release()); // the aggregate owns it now
    CDovXMLItem* translation = AddKey(*root, u"TranslationFile", u"file", u"");
    translation->SetFilter(u"*.*");
    translation->SetFlags(526344);
    AddKey(*root, u"ButtonIcons", u"bool", u"false");
    return root;
}

// Expects two trees to hold the same objects with the same fields the file carries. Items and
// aggregates are matched by name: a load puts names that share a bucket in the other order, so
// the order-sensitive IsEqual cannot serve here, and aggregates compare members by identity.
inline void ExpectSameTree(const CDovXMLObj& expected, const CDovXMLObj& actual,
                           const std::string& where = "root") {
    SCOPED_TRACE(where);
    EXPECT_EQ(expected.Name(), actual.Name());
    EXPECT_EQ(expected.Type(), actual.Type());
    if (const auto* item = dynamic_cast<const CDovXMLItem*>(&expected)) {
        const auto* other = dynamic_cast<const CDovXMLItem*>(&actual);
        ASSERT_NE(other, nullptr) << "not an item";
        EXPECT_EQ(item->Value(), other->Value());
        EXPECT_EQ(item->Values(), other->Values());
        EXPECT_EQ(item->Filter(), other->Filter());
        EXPECT_EQ(item->Min(), other->Min());
        EXPECT_EQ(item->Max(), other->Max());
        EXPECT_EQ(item->FontSize(), other->FontSize());
        EXPECT_EQ(item->FontWeight(), other->FontWeight());
        EXPECT_EQ(item->FontItalic(), other->FontItalic());
        EXPECT_EQ(item->FontCharset(), other->FontCharset());
        if (item->Type() == u"file") {
            EXPECT_EQ(item->GetFlags(), other->GetFlags());
        }
        return;
    }
    if (const auto* cab = dynamic_cast<const CDovXMLAggregate*>(&expected)) {
        const auto* other = dynamic_cast<const CDovXMLAggregate*>(&actual);
        ASSERT_NE(other, nullptr) << "not an aggregate";
        ASSERT_EQ(cab->GetCount(), other->GetCount());
        for (std::int32_t i = 0; i < cab->GetCount(); ++i) {
            ExpectSameTree(*cab->GetAt(i), *other->GetAt(i),
                           where + "/[" + std::to_string(i) + "]");
        }
        return;
    }
    const auto* box = dynamic_cast<const CDovXMLContainer*>(&expected);
    const auto* other = dynamic_cast<const CDovXMLContainer*>(&actual);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(other, nullptr) << "not a container";
    EXPECT_EQ(box->GetIcon(), other->GetIcon());
    ASSERT_EQ(box->GetContainerCount(), other->GetContainerCount());
    for (std::int32_t i = 0; i < box->GetContainerCount(); ++i) {
        ExpectSameTree(*box->GetContainerAt(i), *other->GetContainerAt(i),
                       where + "/" + std::to_string(i));
    }
    ASSERT_EQ(box->GetItemCount(), other->GetItemCount());
    ASSERT_EQ(box->GetAggregateCount(), other->GetAggregateCount());
    for (const CMapWideStringToPtr* map : {&box->Items(), &box->Aggregates()}) {
        POSITION position = map->GetStartPosition();
        while (position != nullptr) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            map->GetNextAssoc(position, key, value);
            const CDovXMLObj* match = map == &box->Items()
                                          ? static_cast<const CDovXMLObj*>(other->FindItem(key))
                                          : other->FindAggregate(key);
            ASSERT_NE(match, nullptr) << "missing child";
            ExpectSameTree(*static_cast<const CDovXMLObj*>(value), *match, where + "/" + "child");
        }
    }
}

// What the object's WriteXML writes, and the error it recorded.
inline std::string Written(const CDovXMLObj& object, int* error = nullptr) {
    std::string bytes;
    {
        CDovXMLOutFile file(bytes);
        object.WriteXML(file);
        file.Flush();
        if (error != nullptr) {
            *error = file.Error();
        }
    }
    return bytes;
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string DataFile(const char* name) {
    return std::string(NAVDOV_TEST_DATA) + "/" + name;
}

inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Runs body in a child process that may start no more threads (its user's limit of processes
// is reached; as another user when this one is not held to it) and gives its exit status:
// body's result, or kThreadsStillStart when threads can still be had there (nothing to show).
constexpr int kThreadsStillStart = 5;
inline int RunWithoutThreads(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) {
            ::_exit(4);
        }
        pthread_t probe;
        if (::pthread_create(
                &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
            ::pthread_join(probe, nullptr);
            ::_exit(kThreadsStillStart);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A fresh folder under the test's temporary folder, removed with its files at the end.
class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = ::testing::TempDir() + "navdov-xml-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~CTempFolder() {
        if (!path.empty()) {
            static_cast<void>(testsupport::RemoveTree(path));
        }
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    std::string File(const char* name) const { return path + "/" + name; }
    std::u16string WideFile(const char* name) const { return Wide(File(name)); }
    // Names in the folder, sorted, one per line.
    std::string Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& name : names) {
            out += name + "\n";
        }
        return out;
    }

    std::string path;
};

} // namespace xmltest
