// Whole-file load and save under the host's file lock, and typed access to the root's items.
#include "objmodel/DovXMLFile.h"

#include "hulm/DovFileHandShakeIO.h"
#include "platform/text.h"

#include <limits>
#include <memory>
#include <new>

namespace {

constexpr std::int32_t kOk = 0;

void Report(std::int32_t* status, std::int32_t value) {
    if (status != nullptr) {
        *status = value;
    }
}

} // namespace

CDovXMLConfigFile::CDovXMLConfigFile(const char16_t* path)
    : defaultPath(path != nullptr ? path : u"") {}

int CDovXMLConfigFile::Load(const char16_t* path) {
    CDovXMLReader reader;
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    root = nullptr;
    const int result = reader.Read(path);
    loadDetail = reader.Detail();
    if (result == 0) {
        root = reader.TakeRoot();
        if (root == nullptr) {
            try {
                root = new CDovXMLConfig();
            } catch (const std::bad_alloc&) {
                return ENOMEM;
            }
        }
    }
    return result;
}

int CDovXMLConfigFile::Save(const char16_t* path) const {
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    if (root == nullptr) {
        return kNoDocument;
    }
    return WriteConfigFile(path != nullptr ? path : defaultPath.c_str(), root);
}

CDovXMLItem* CDovXMLConfigFile::FindOrCreateItem(const char16_t* name, bool create) {
    if (root == nullptr || name == nullptr) {
        return nullptr;
    }
    CDovXMLItem* item = root->FindItem(name);
    if (item == nullptr && create) {
        auto added = std::make_unique<CDovXMLItem>(name, u"string");
        root->AddItem(added.get());
        item = added.release();
    }
    return item;
}

CDovXMLItem* CDovXMLConfigFile::FindOrCreateItemA(const char* name, bool create) {
    if (name == nullptr) {
        return nullptr;
    }
    return FindOrCreateItem(platform::NarrowToWide(name).c_str(), create);
}

const char16_t* CDovXMLConfigFile::GetString(const char16_t* key, std::int32_t* status) {
    const CDovXMLItem* item = FindOrCreateItem(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr ? item->GetValue() : nullptr;
}

const char* CDovXMLConfigFile::GetStringA(const char* key, std::int32_t* status) {
    CDovXMLItem* item = FindOrCreateItemA(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr ? item->GetValueA() : nullptr;
}

std::int32_t CDovXMLConfigFile::GetInt(const char16_t* key, std::int32_t* status) {
    const CDovXMLItem* item = FindOrCreateItem(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr ? item->GetInt() : 0;
}

double CDovXMLConfigFile::GetReal(const char16_t* key, std::int32_t* status) {
    const CDovXMLItem* item = FindOrCreateItem(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr ? item->GetReal() : std::numeric_limits<double>::quiet_NaN();
}

bool CDovXMLConfigFile::GetBool(const char16_t* key, std::int32_t* status) {
    const CDovXMLItem* item = FindOrCreateItem(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr && item->GetBool();
}

std::int32_t CDovXMLConfigFile::SetString(const char16_t* key, const char16_t* value, bool create) {
    CDovXMLItem* item = FindOrCreateItem(key, create);
    if (item == nullptr) {
        return kNotImplemented;
    }
    item->SetValue(value);
    return kOk;
}

std::int32_t CDovXMLConfigFile::SetBool(const char16_t* key, bool value, bool create) {
    CDovXMLItem* item = FindOrCreateItem(key, create);
    if (item == nullptr) {
        return kNotImplemented;
    }
    item->SetBool(value);
    return kOk;
}

std::int32_t CDovXMLConfigFile::SetInt(const char16_t* key, std::int32_t value, bool create) {
    CDovXMLItem* item = FindOrCreateItem(key, create);
    if (item == nullptr) {
        return kNotImplemented;
    }
    item->SetInt(value);
    return kOk;
}

std::int32_t CDovXMLConfigFile::SetReal(const char16_t* key, double value, bool create) {
    CDovXMLItem* item = FindOrCreateItem(key, create);
    if (item == nullptr) {
        return kNotImplemented;
    }
    item->SetReal(value);
    return kOk;
}

std::int32_t CDovXMLConfigFile::SetEnum(const char16_t* key, const char16_t* value,
                                        const char16_t* values, bool create) {
    CDovXMLItem* item = FindOrCreateItem(key, create);
    if (item == nullptr) {
        return kNotImplemented;
    }
    if (values != nullptr) {
        item->SetEnumValues(values);
    }
    // A value outside the list leaves the item as it was; the result is 0 all the same.
    static_cast<void>(item->SetEnum(value));
    return kOk;
}
