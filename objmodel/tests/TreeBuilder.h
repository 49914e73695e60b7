// Test helpers: trees built from a literal, a text picture of a tree, and objects that count
// their lives.
#pragma once

#include "objmodel/DovXML.h"
#include "platform/text.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace objtest {

// Lives of counted objects: how many are alive and the ids in the order they were destroyed.
struct Lives {
    int alive = 0;
    std::vector<std::string> destroyed;

    int TimesDestroyed(const std::string& id) const {
        int times = 0;
        for (const auto& each : destroyed) {
            times += each == id ? 1 : 0;
        }
        return times;
    }
};

inline Lives& CurrentLives() {
    static Lives lives;
    return lives;
}

// Clears the record; call at the start of a test that counts.
inline Lives& ResetLives() {
    CurrentLives() = Lives{};
    return CurrentLives();
}

// A counted object records "<name>" when it is destroyed.
template <typename Base> class CCounted : public Base {
public:
    template <typename... Args>
    explicit CCounted(Args&&... args) : Base(std::forward<Args>(args)...) {
        ++CurrentLives().alive;
    }
    ~CCounted() override {
        --CurrentLives().alive;
        CurrentLives().destroyed.push_back(platform::WideToNarrow(this->GetName()));
    }
    CCounted(const CCounted&) = delete;
    CCounted& operator=(const CCounted&) = delete;
};

using CountedItem = CCounted<CDovXMLItem>;
using CountedContainer = CCounted<CDovXMLContainer>;
using CountedAggregate = CCounted<CDovXMLAggregate>;

// A literal description of a tree: Box(...), Key(...) and Cab(...) nest as the file does.
struct Literal {
    enum class Kind { Box, Key, Cab } kind;
    std::u16string name;
    std::u16string type;
    std::u16string value;
    std::int32_t icon = 0;
    std::vector<Literal> children;
};

inline Literal Key(std::u16string name, std::u16string type = u"string",
                   std::u16string value = u"") {
    return Literal{Literal::Kind::Key, std::move(name), std::move(type), std::move(value), 0, {}};
}

inline Literal Box(std::u16string name, std::u16string type, std::int32_t icon,
                   std::initializer_list<Literal> children = {}) {
    return Literal{Literal::Kind::Box, std::move(name), std::move(type), u"", icon, children};
}

inline Literal Cab(std::u16string name, std::initializer_list<Literal> children = {}) {
    return Literal{Literal::Kind::Cab, std::move(name), u"", u"", 0, children};
}

// Builds the tree of a literal; with counted, every object counts its life in CurrentLives().
inline std::unique_ptr<CDovXMLObj> Build(const Literal& literal, bool counted = false) {
    switch (literal.kind) {
    case Literal::Kind::Key: {
        std::unique_ptr<CDovXMLItem> item =
            counted ? std::make_unique<CountedItem>(literal.name.c_str(), literal.type.c_str())
                    : std::make_unique<CDovXMLItem>(literal.name.c_str(), literal.type.c_str());
        item->SetValue(literal.value.c_str());
        return item;
    }
    case Literal::Kind::Box: {
        std::unique_ptr<CDovXMLContainer> box =
            counted ? std::make_unique<CountedContainer>(literal.name.c_str(), literal.type.c_str(),
                                                         literal.icon)
                    : std::make_unique<CDovXMLContainer>(literal.name.c_str(), literal.type.c_str(),
                                                         literal.icon);
        for (const Literal& child : literal.children) {
            std::unique_ptr<CDovXMLObj> object = Build(child, counted);
            switch (child.kind) {
            case Literal::Kind::Key:
                box->AddItem(object.get());
                break;
            case Literal::Kind::Box:
                box->AddContainer(object.get());
                break;
            case Literal::Kind::Cab:
                box->AddAggregate(object.get());
                break;
            }
            static_cast<void>(object.release()); // the parent owns it now
        }
        return box;
    }
    case Literal::Kind::Cab: {
        std::unique_ptr<CDovXMLAggregate> cab =
            counted ? std::make_unique<CountedAggregate>(literal.name.c_str())
                    : std::make_unique<CDovXMLAggregate>(literal.name.c_str());
        for (const Literal& child : literal.children) {
            std::unique_ptr<CDovXMLObj> object = Build(child, counted);
            cab->AddItem(object.get());
            static_cast<void>(object.release()); // the parent owns it now
        }
        return cab;
    }
    }
    throw std::logic_error("unknown literal kind");
}

inline std::unique_ptr<CDovXMLContainer> BuildBox(const Literal& literal, bool counted = false) {
    std::unique_ptr<CDovXMLObj> object = Build(literal, counted);
    auto* box = dynamic_cast<CDovXMLContainer*>(object.get());
    if (box == nullptr) {
        throw std::logic_error("literal is not a Box");
    }
    static_cast<void>(object.release()); // the returned pointer owns it
    return std::unique_ptr<CDovXMLContainer>(box);
}

// A one-line picture of a tree with every field the model keeps, children in the order the
// writer emits them; two trees with the same picture hold the same data in the same order.
inline std::string Describe(const CDovXMLObj* object) {
    if (object == nullptr) {
        return "null";
    }
    const auto text = [](const std::u16string& wide) { return platform::WideToNarrow(wide); };
    std::string out;
    const std::string flags = std::string(object->hidden ? "h" : "") +
                              (object->hostFlag1 ? "1" : "") + (object->hostFlag2 ? "2" : "");
    if (const auto* item = dynamic_cast<const CDovXMLItem*>(object)) {
        out = "Key(" + text(item->Name()) + ":" + text(item->Type()) + "=" + text(item->Value()) +
              " values=" + text(item->Values()) + " filter=" + text(item->Filter()) +
              " flags=" + std::to_string(item->GetFlags()) +
              " data=" + std::to_string(item->GetUserData()) + " min=" + text(item->Min()) +
              " max=" + text(item->Max()) + " font=" + text(item->FontSize()) + "/" +
              text(item->FontWeight()) + "/" + text(item->FontItalic()) + "/" +
              text(item->FontCharset()) + " " + flags + ")";
    } else if (const auto* box = dynamic_cast<const CDovXMLContainer*>(object)) {
        out = "Box(" + text(box->Name()) + ":" + text(box->Type()) +
              " icon=" + std::to_string(box->GetIcon()) + " " + flags + "[";
        for (const CDovXMLContainer* child : box->Containers()) {
            out += Describe(child) + ",";
        }
        for (const CMapWideStringToPtr* map : {&box->Items(), &box->Aggregates()}) {
            POSITION position = map->GetStartPosition();
            while (position != nullptr) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                map->GetNextAssoc(position, key, value);
                out += text(key) + "->" + Describe(static_cast<const CDovXMLObj*>(value)) + ",";
            }
        }
        out += "])";
    } else if (const auto* cab = dynamic_cast<const CDovXMLAggregate*>(object)) {
        out = "Cab(" + text(cab->Name()) + ":" + text(cab->Type()) + " " + flags + "[";
        for (const CDovXMLObj* member : cab->Members()) {
            out += Describe(member) + ",";
        }
        out += "])";
    } else {
        out = "?";
    }
    return out;
}

// The keys of a map in walk order.
inline std::vector<std::u16string> KeysOf(const CMapWideStringToPtr& map) {
    std::vector<std::u16string> keys;
    POSITION position = map.GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        keys.emplace_back(key);
    }
    return keys;
}

} // namespace objtest
