// The configuration object model: items, containers, aggregates and the document root.
//
// The host and the plug-in share one tree and call each other's objects only through their
// virtual operations, by position. The order of the virtual operations below is ABI: it never
// changes, and a class only ever appends new operations after its base's last one.
//
// Errors inside the model are exceptions: std::invalid_argument for a null key, a null object,
// a bad index or an object that cannot be attached; std::bad_alloc when memory runs out. Clone
// returns null and IsEqual false instead of letting anything escape.
//
// Thread: none of its own; a tree is used by one thread at a time. Narrow getters and walks
// change the object, so they count as writes.
//
// Ownership: an object attached to a container or aggregate is owned by it; destroying the root
// destroys the tree. Removing a child without deleting it hands it back to the caller. Clone
// returns a tree the caller owns.
//
// Limits a caller must keep, and what happens when one is broken:
// - An object is attached in one place at a time. Attaching an object that is already attached
//   throws std::invalid_argument and changes nothing; so does attaching an object below itself
//   (to itself or to one of its descendants), which would make a cycle. That check walks the
//   subtree of the object attached.
// - A walk (GetFirstItem/GetNextItem, GetFirstAggregate/GetNextAggregate) sees no change of the
//   walked map: a change of the walked map ends the walk, and the next GetNext returns null; a
//   change of the other map leaves the walk in progress. Mixing GetNextItem and GetNextAggregate
//   returns null from the one whose walk is not in progress.
// - A container's DeleteChild looks for the very object, not for its name: a child renamed
//   after it was attached, or a child container with an earlier namesake, is the one removed
//   and destroyed, and no other entry is touched. An object the container does not hold is
//   destroyed when nobody holds it; one that another parent holds throws
//   std::invalid_argument and changes nothing, since destroying it would leave that parent
//   with a dangling child; so does the container itself.
// - AddItem and AddAggregate under a name that is already taken displace the old entry; the
//   displaced object is no longer attached and belongs to whoever holds it (it is not
//   destroyed).
// - Attaching an object of the wrong kind (AddItem of a container, AddContainer or InsertChild
//   of an item into a container) throws std::invalid_argument; an aggregate takes any kind.
#pragma once

#include "objmodel/DovMap.h"
#include "objmodel/DovObjectHeap.h"
#include "objmodel/DovSharedString.h"
#include "objmodel/export.h"
#include "platform/logfont.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

class CDovXMLOutFile;
class CDovXMLReader;
class CDovXMLItem;
class CDovXMLContainer;
class CDovXMLAggregate;

// The abstract base of every configuration object.
class DOVOBJMODEL_API CDovXMLObj {
public:
    CDovXMLObj(const CDovXMLObj&) = delete;
    CDovXMLObj& operator=(const CDovXMLObj&) = delete;

    // ---- virtual operations, in ABI order ----
    virtual ~CDovXMLObj();
    virtual const char* GetTypeA();
    virtual const char16_t* GetType() const;
    virtual void SetTypeA(const char* text);
    virtual void SetType(const char16_t* text);
    virtual const char* GetNameA();
    virtual const char16_t* GetName() const;
    virtual void SetNameA(const char* text);
    virtual void SetName(const char16_t* text);
    virtual void AddItem(CDovXMLObj* object) = 0;
    virtual void AddContainer(CDovXMLObj* object) = 0;
    virtual void AddAggregate(CDovXMLObj* object) = 0;
    virtual void InsertChild(CDovXMLObj* object, std::int32_t index) = 0;
    virtual void DeleteChild(CDovXMLObj* object) = 0;
    virtual void WriteXML(CDovXMLOutFile& file) const = 0;
    virtual CDovXMLObj* Clone() const = 0;
    virtual bool IsEqual(const CDovXMLObj* other) const = 0;
    // ---- end of virtual operations ----

    // Objects live in the model's blocks (DovObjectHeap.h), whichever library makes or
    // destroys them; an object that came from the global operator new is released there.
    static void* operator new(std::size_t size) {
        return objmodel::detail::AllocateObjectMemory(size);
    }
    static void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept;
    static void* operator new(std::size_t /*size*/, void* place) noexcept { return place; }
    static void operator delete(void* object, std::size_t size) noexcept {
        objmodel::detail::ReleaseObjectMemory(object, size);
    }
    static void operator delete(void* object, const std::nothrow_t& /*tag*/) noexcept {
        objmodel::detail::ReleaseObjectMemory(object, 0);
    }
    static void operator delete(void* /*object*/, void* /*place*/) noexcept {}
    // A type aligned beyond what the blocks give keeps to the heap.
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* object, std::size_t /*size*/,
                                std::align_val_t alignment) noexcept {
        ::operator delete(object, alignment);
    }

    const std::u16string& Name() const { return name.Text(); }
    const std::u16string& Type() const { return type.Text(); }
    // The name and the type as the shared strings the object holds, for keys and writers
    // that share them.
    const CDovSharedString& SharedName() const { return name; }
    const CDovSharedString& SharedType() const { return type; }
    // Whether the object is attached to a container or aggregate.
    bool IsAttached() const { return attached; }

protected:
    CDovXMLObj();
    CDovXMLObj(const char16_t* name, const char16_t* type);
    CDovXMLObj(CDovSharedString name, CDovSharedString type) noexcept;

    // Names and types repeat across every node of a tree, so they are shared strings.
    CDovSharedString name;
    CDovSharedString type;

    // The narrow copy a derived class keeps of its own text (an item's value).
    std::string& NarrowOwnText();
    // Copies the fields every object has (the flags, name and type) to a clone.
    void CopyFieldsTo(CDovXMLObj& copy) const;

private:
    friend class CDovXMLContainer;
    friend class CDovXMLAggregate;
    friend class CDovXMLReader; // attaches the objects it has just made
    // Narrow copies of name, type and the derived class's text, made by the first narrow
    // getter call: few objects are ever asked for one.
    struct NarrowCache;
    std::unique_ptr<NarrowCache> narrow;
    NarrowCache& Narrow();

public:
    // The flags come last: a derived class's first small field takes the room after them.
    bool hidden = false;    // the attribute does not apply to its node's action; never stored
    bool hostFlag1 = false; // kept and copied for the host; never read by the system
    bool hostFlag2 = false; // kept for the host

private:
    bool attached = false; // beside the flags, where it costs no room of its own
};

// One named, typed value: the Key element.
//
// Clone copies every field: name, type, hidden, both host flags, value, values, filter, flags,
// userData, min, max and the four font fields, so that a copy is written as its source is.
// GetFont and GetFontA cut a face name longer than the record's 31 characters, never inside a
// character; SetFont and SetFontA read at most the field's 32 characters.
class DOVOBJMODEL_API CDovXMLItem : public CDovXMLObj {
public:
    static constexpr std::uint32_t kDefaultFlags = 530440; // 0x81808

    CDovXMLItem(); // name "", type "string", flags 530440
    CDovXMLItem(const char16_t* name, const char16_t* type);

    ~CDovXMLItem() override;
    void AddItem(CDovXMLObj* object) override;
    void AddContainer(CDovXMLObj* object) override;
    void AddAggregate(CDovXMLObj* object) override;
    void InsertChild(CDovXMLObj* object, std::int32_t index) override;
    void DeleteChild(CDovXMLObj* object) override;
    void WriteXML(CDovXMLOutFile& file) const override;
    CDovXMLObj* Clone() const override;
    bool IsEqual(const CDovXMLObj* other) const override;

    const char16_t* GetValue() const;
    const char* GetValueA();
    std::int32_t GetInt() const;
    double GetReal() const;
    bool GetBool() const;
    void SetValue(const char16_t* text);
    void SetString(const char16_t* text);
    void SetStringA(const char* text);
    void SetBool(bool value);
    void SetInt(std::int32_t value);
    void SetReal(double value);
    void SetEnumValues(const char16_t* text);
    bool SetEnum(const char16_t* text);
    void SetColor(std::uint8_t colour);
    void SetFilter(const char16_t* text);
    void SetFlags(std::uint32_t value);
    void GetFont(platform::LOGFONTW& font) const;
    void GetFontA(platform::LOGFONTA& font);
    void SetFont(const platform::LOGFONTW& font);
    void SetFontA(const platform::LOGFONTA& font);
    bool ValidateValue(const char16_t* text);

    // Field access for the writer, the reader and the hosts.
    const std::u16string& Value() const { return value.Text(); }
    const std::u16string& Values() const;
    const std::u16string& Filter() const;
    std::uint32_t GetFlags() const { return flags; }
    std::int32_t GetUserData() const;
    void SetUserData(std::int32_t data);
    const std::u16string& Min() const;
    const std::u16string& Max() const;
    void SetMin(const char16_t* text);
    void SetMax(const char16_t* text);
    const std::u16string& FontSize() const;
    const std::u16string& FontWeight() const;
    const std::u16string& FontItalic() const;
    const std::u16string& FontCharset() const;
    void SetFontSize(const char16_t* text);
    void SetFontWeight(const char16_t* text);
    void SetFontItalic(const char16_t* text);
    void SetFontCharset(const char16_t* text);

private:
    // First, so that it takes the room after the base's flags.
    std::uint32_t flags = kDefaultFlags;
    // Values repeat from node to node too (colours, actions, "false", screen paths), so the
    // value is a shared string as well.
    CDovSharedString value;
    // userData, values, filter, min, max and the four font fields: most items use none of them,
    // so they live apart and cost an item one pointer until one of them is set. Their texts
    // come from the schema (enum lists, dialog filters) and repeat in every node, so they are
    // shared.
    struct Extra {
        static void* operator new(std::size_t size) {
            return objmodel::detail::AllocateObjectMemory(size);
        }
        static void operator delete(void* extra, std::size_t size) noexcept {
            objmodel::detail::ReleaseObjectMemory(extra, size);
        }
        std::int32_t userData = 0;
        CDovSharedString values;
        CDovSharedString filter;
        CDovSharedString min;
        CDovSharedString max;
        CDovSharedString size;
        CDovSharedString weight;
        CDovSharedString italic;
        CDovSharedString charset;
    };
    std::unique_ptr<Extra> extra;
    Extra& MutableExtra();
    // One rare field's text (empty while there is no storage), and storing a text in one.
    const std::u16string& RareText(CDovSharedString Extra::*field) const;
    void SetRareText(CDovSharedString Extra::*field, const char16_t* text);
    void SetRareText(CDovSharedString Extra::*field, CDovSharedString text);
    struct Uninitialised {};
    // An item with empty name and type, for Clone, which sets both at once.
    explicit CDovXMLItem(Uninitialised);
    // The reader builds items from texts it has interned already.
    friend class CDovXMLReader;
    CDovXMLItem(CDovSharedString name, CDovSharedString type) noexcept;
};

// A named, typed group of child containers (ordered), items and aggregates (by name): Box.
class DOVOBJMODEL_API CDovXMLContainer : public CDovXMLObj {
public:
    CDovXMLContainer(); // empty name and type, icon 0
    CDovXMLContainer(const char16_t* name, const char16_t* type, std::int32_t icon);

    // ---- virtual operations: the base's, then the container's own, in ABI order ----
    ~CDovXMLContainer() override;
    void AddItem(CDovXMLObj* object) override;
    void AddContainer(CDovXMLObj* object) override;
    void AddAggregate(CDovXMLObj* object) override;
    void InsertChild(CDovXMLObj* object, std::int32_t index) override;
    void DeleteChild(CDovXMLObj* object) override;
    void WriteXML(CDovXMLOutFile& file) const override;
    CDovXMLObj* Clone() const override;
    bool IsEqual(const CDovXMLObj* other) const override;
    virtual bool RemoveItemA(const char* name);
    virtual bool RemoveItem(const char16_t* name);
    virtual bool RemoveAggregateA(const char* name);
    virtual bool RemoveAggregate(const char16_t* name);
    virtual void RemoveContainerA(const char* name);
    virtual void RemoveContainerAt(std::int32_t index);
    virtual void RemoveContainer(const char16_t* name);
    virtual std::int32_t GetIcon() const;
    virtual void SetIcon(std::int32_t icon);
    // ---- end of virtual operations ----

    std::int32_t GetContainerCount() const;
    CDovXMLContainer* GetContainerAt(std::int32_t index) const;
    CDovXMLContainer* FindContainer(const char16_t* name) const;
    CDovXMLContainer* FindContainerByType(const char16_t* type) const;
    CDovXMLItem* FindItem(const char16_t* name) const;
    CDovXMLAggregate* FindAggregate(const char16_t* name) const;
    CDovXMLItem* GetFirstItem();
    CDovXMLItem* GetNextItem();
    CDovXMLAggregate* GetFirstAggregate();
    CDovXMLAggregate* GetNextAggregate();

    std::int32_t GetItemCount() const { return items.GetCount(); }
    std::int32_t GetAggregateCount() const { return aggregates.GetCount(); }
    // The maps themselves, for walks that must not disturb the cursor (the writer, IsEqual).
    const CMapWideStringToPtr& Items() const { return items; }
    const CMapWideStringToPtr& Aggregates() const { return aggregates; }
    const std::vector<CDovXMLContainer*>& Containers() const { return containers; }

protected:
    // Writes the children in their three groups: containers, items, aggregates.
    void WriteChildren(CDovXMLOutFile& file) const;
    // Fills a default-constructed copy with copies of this container's fields and children.
    bool CloneInto(CDovXMLContainer& copy) const;

private:
    enum class Walk : std::uint8_t { Idle, Items, Aggregates };
    void EndWalk() {
        walk = Walk::Idle;
        cursor = nullptr;
    }
    // The one walk over either map: the first entry, then each next one while kind is walked.
    CDovXMLObj* StartWalk(const CMapWideStringToPtr& map, Walk kind);
    CDovXMLObj* NextOfWalk(const CMapWideStringToPtr& map, Walk kind);
    // Only a change of the walked map can leave the cursor on a stale entry: a walk over the
    // items survives a change of the aggregates, and the other way round.
    void EndWalkOver(Walk map) {
        if (walk == map) {
            EndWalk();
        }
    }
    // An item or aggregate, checked already, put into its map under its own name; a namesake it
    // displaces is no longer attached and is returned. And the object of a name taken out of
    // its map, false when there is none. Either ends the walk over that map.
    CDovXMLObj* AttachByName(CMapWideStringToPtr& map, CDovXMLObj* object, Walk kind);
    bool DetachByName(CMapWideStringToPtr& map, const char16_t* name, Walk kind);

    // The reader builds containers from texts it has interned already.
    friend class CDovXMLReader;
    CDovXMLContainer(CDovSharedString name, CDovSharedString type, std::int32_t icon) noexcept;

    POSITION cursor = nullptr;
    Walk walk = Walk::Idle;
    std::vector<CDovXMLContainer*> containers;
    // A navigation node holds a dozen items and four aggregates: small first blocks fit them.
    CMapWideStringToPtr items{10, MapBlocks::Growing};
    CMapWideStringToPtr aggregates{10, MapBlocks::Growing};
    std::int32_t icon = 0;
};

// A named, ordered list of members of any kind: Cab.
class DOVOBJMODEL_API CDovXMLAggregate : public CDovXMLObj {
public:
    CDovXMLAggregate();
    explicit CDovXMLAggregate(const char16_t* name);

    // ---- virtual operations: the base's, then the aggregate's own, in ABI order ----
    ~CDovXMLAggregate() override;
    void AddItem(CDovXMLObj* object) override;
    void AddContainer(CDovXMLObj* object) override;
    void AddAggregate(CDovXMLObj* object) override;
    void InsertChild(CDovXMLObj* object, std::int32_t index) override;
    void DeleteChild(CDovXMLObj* object) override;
    void WriteXML(CDovXMLOutFile& file) const override;
    CDovXMLObj* Clone() const override;
    bool IsEqual(const CDovXMLObj* other) const override;
    virtual std::int32_t GetCount() const;
    virtual void RemoveAt(std::int32_t index);
    virtual CDovXMLObj* GetAt(std::int32_t index) const;
    virtual CDovXMLObj* FindMemberA(const char* name) const;
    virtual CDovXMLObj* FindMember(const char16_t* name) const;
    // ---- end of virtual operations ----

    const std::vector<CDovXMLObj*>& Members() const { return members; }

private:
    friend class CDovXMLReader;
    explicit CDovXMLAggregate(CDovSharedString name) noexcept;

    std::vector<CDovXMLObj*> members;
};

// The document root: a container with a handler and a version: Config.
class DOVOBJMODEL_API CDovXMLConfig : public CDovXMLContainer {
public:
    CDovXMLConfig(); // name "", handler "", version 0
    CDovXMLConfig(const char16_t* name, const char16_t* handler, std::int32_t version);

    // ---- virtual operations: the container's, then the document's own, in ABI order ----
    ~CDovXMLConfig() override;
    void WriteXML(CDovXMLOutFile& file) const override;
    CDovXMLObj* Clone() const override;
    virtual const char* GetHandlerA();
    virtual const char16_t* GetHandler() const;
    virtual void SetHandlerA(const char* text);
    virtual void SetHandler(const char16_t* text);
    virtual std::int32_t GetVersion() const;
    virtual void SetVersion(std::int32_t version);
    // ---- end of virtual operations ----

private:
    std::u16string handler;
    std::string handlerA;
    std::int32_t version = 0;
};
