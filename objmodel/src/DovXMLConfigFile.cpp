// Whole-file load and save under the host's file lock, and typed access to the root's items.
#include "objmodel/DovXMLFile.h"

#include "hulm/DovFileHandShakeIO.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

constexpr std::int32_t kOk = 0;

// The status pointer is optional: a caller that does not need the outcome passes null.
void Report(std::int32_t* status, std::int32_t value) {
    if (status != nullptr) {
        *status = value;
    }
}

// The file a path names (through links), as device and inode; false when there is none.
bool Identify(const char16_t* path, std::uint64_t& device, std::uint64_t& inode) {
    struct stat status {};
    // A null path counts as no file. On failure the two outputs are left untouched.
    if (path == nullptr || ::stat(platform::WideToNarrow(path).c_str(), &status) != 0) {
        return false;
    }
    device = static_cast<std::uint64_t>(status.st_dev);
    inode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

} // namespace

// The path is used by Save when it is given none; Load does not fall back to it.
CDovXMLConfigFile::CDovXMLConfigFile(const char16_t* path)
    : defaultPath(path != nullptr ? path : u"") {}

// The former document and the partial mark are dropped before reading, so after a failed load
// there is no root, and Save answers kNoDocument.
int CDovXMLConfigFile::Load(const char16_t* path) {
    CDovXMLReader reader;
    // Held until the function returns, so the file's identity is taken under the same lock as its
    // content.
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    root = nullptr;
    partial = false;
    const int result = reader.Read(path);
    // Taken before the result is tested, so the detail is there for a failed read too.
    loadDetail = reader.Detail();
    if (result == 0) {
        // What is known of the file is taken before the document, which then belongs to us.
        partial = reader.Failed();
        // A read can return 0 and still report Failed. Such a document is kept but marked partial,
        // and the file's identity is remembered so that Save can refuse to write the incomplete
        // content over it.
        if (partial) {
            try {
                loadedKnown = Identify(path, loadedDevice, loadedInode);
            } catch (const std::bad_alloc&) {
                // No root was taken, so there is no partial document to guard.
                partial = false;
                return ENOMEM; // the reader releases what it built
            }
        }
        root = reader.TakeRoot();
        // A successful read without a root becomes an empty document, so a result of 0 comes with
        // a root that is not null.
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
    // Just a null path selects the default; an empty one is used as given.
    const char16_t* target = path != nullptr ? path : defaultPath.c_str();
    if (partial) {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // A file that cannot be examined is not known to be another one; nor is any file when
        // the one read could not be examined.
        const bool known = Identify(target, device, inode);
        // Say the partial document came from a file that could be identified. A target with the
        // same device and inode is refused, even under another path or through a link. A target
        // with a different inode is written, and so is a name where nothing exists, because access
        // fails there. If the source was never identified, every target is refused.
        if (!loadedKnown || (!known ? ::access(platform::WideToNarrow(target).c_str(), F_OK) == 0
                                    : device == loadedDevice && inode == loadedInode)) {
            return kPartialDocument;
        }
    }
    return WriteConfigFile(target, root);
}

// Searches the root's own items, not those of nested containers. Without a root the result is null
// even when create is true.
CDovXMLItem* CDovXMLConfigFile::FindOrCreateItem(const char16_t* name, bool create) {
    if (name == nullptr) {
        throw std::invalid_argument("name is null");
    }
    if (root == nullptr) {
        return nullptr;
    }
    CDovXMLItem* item = root->FindItem(name);
    if (item == nullptr && create) {
        // The smart pointer keeps the new item until AddItem has returned, so an exception there
        // frees it instead of leaking it.
        auto added = std::make_unique<CDovXMLItem>(name, u"string");
        root->AddItem(added.get());
        item = added.release();
    }
    return item;
}

CDovXMLItem* CDovXMLConfigFile::FindOrCreateItemA(const char* name, bool create) {
    if (name == nullptr) {
        throw std::invalid_argument("name is null");
    }
    return FindOrCreateItem(platform::NarrowToWide(name).c_str(), create);
}

// A missing item and a missing document look the same to the caller: kNotImplemented and a null
// result.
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

// A stored 0 and a missing item both return 0; the status alone tells them apart.
std::int32_t CDovXMLConfigFile::GetInt(const char16_t* key, std::int32_t* status) {
    const CDovXMLItem* item = FindOrCreateItem(key, false);
    Report(status, item != nullptr ? kOk : kNotImplemented);
    return item != nullptr ? item->GetInt() : 0;
}

// The fallback is NaN, which is not equal even to itself, so test it with isnan or read the
// status.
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

// An existing item is changed whatever create says. The flag matters when the key is absent:
// without it, or without a root, nothing changes and kNotImplemented is returned.
template <typename Apply>
std::int32_t CDovXMLConfigFile::Set(const char16_t* key, bool create, Apply apply) {
    if (CDovXMLItem* item = FindOrCreateItem(key, false)) {
        apply(*item);
        return kOk;
    }
    if (root == nullptr || !create) {
        return kNotImplemented;
    }
    // The value is applied before the item joins the root, so if that step throws, the document
    // does not gain a half-set item.
    auto added = std::make_unique<CDovXMLItem>(key, u"string");
    apply(*added);
    root->AddItem(added.get());
    static_cast<void>(added.release()); // the root owns it now
    return kOk;
}

std::int32_t CDovXMLConfigFile::SetString(const char16_t* key, const char16_t* value, bool create) {
    return Set(key, create, [value](CDovXMLItem& item) { item.SetValue(value); });
}

std::int32_t CDovXMLConfigFile::SetBool(const char16_t* key, bool value, bool create) {
    return Set(key, create, [value](CDovXMLItem& item) { item.SetBool(value); });
}

std::int32_t CDovXMLConfigFile::SetInt(const char16_t* key, std::int32_t value, bool create) {
    return Set(key, create, [value](CDovXMLItem& item) { item.SetInt(value); });
}

std::int32_t CDovXMLConfigFile::SetReal(const char16_t* key, double value, bool create) {
    return Set(key, create, [value](CDovXMLItem& item) { item.SetReal(value); });
}

std::int32_t CDovXMLConfigFile::SetEnum(const char16_t* key, const char16_t* value,
                                        const char16_t* values, bool create) {
    return Set(key, create, [value, values](CDovXMLItem& item) {
        // A null list keeps the values the item already has. A new list must go in first, because
        // the value is then checked against it.
        if (values != nullptr) {
            item.SetEnumValues(values);
        }
        // A value outside the list leaves the item as it was; the result is 0 all the same.
        static_cast<void>(item.SetEnum(value));
    });
}
