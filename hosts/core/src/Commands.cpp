#include "navdovhost/Commands.h"

#include "Failure.h"
#include "TranslationComponents.h"
#include "hulm/DovFileHandShakeIO.h"
#include "mavrtl/mavrtl.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace navdovhost {

namespace {

bool Installed(const platform::CLSID& clsid) {
    void* factory = nullptr;
    if (platform::CoGetClassObject(clsid, platform::CLSCTX_SERVER, platform::IID_IClassFactory,
                                   &factory) != platform::S_OK ||
        factory == nullptr) {
        return false;
    }
    static_cast<platform::IUnknown*>(factory)->Release();
    return true;
}

// What tells one version of a file from the next: a file replaced by another has a new
// identity, and one rewritten in place a new modification time.
struct Identity {
    dev_t device;
    ino_t inode;
    std::int64_t seconds;
    long nanoseconds;
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && seconds == other.seconds &&
               nanoseconds == other.nanoseconds;
    }
};

std::optional<Identity> IdentityOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec),
                    status.st_mtim.tv_nsec};
}

} // namespace

bool TranslationWriterInstalled() {
    return Installed(navdov::CLSID_TranslationWriter);
}

bool TranslationEditorInstalled() {
    return Installed(navdov::CLSID_TranslationEditor);
}

std::string TranslationFileOf(const CDocument& document) {
    std::string text = Narrow(ItemValue(document.Root(), navdov::schema::TranslationFile));
    if (text.empty()) {
        return {};
    }
    // A logical name ("TRDIR:texts.csv") is the run-time's to resolve, as the writer does; one
    // it cannot resolve stays as written, and the writer says why it refuses it.
    if (cor_path_contains_logical(text.c_str()) != 0) {
        const std::unique_ptr<char, decltype(&cor_free)> resolved(cor_path_resolve(text.c_str()),
                                                                  &cor_free);
        return resolved ? std::string(resolved.get()) : text;
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path file(text);
    if (file.is_relative()) {
        file = fs::path(document.Path()).parent_path() / file;
    }
    return file.lexically_normal().string();
}

Result UpdateTranslation(CDocument& document, std::string& written) {
    return Guarded([&] {
        std::string file = TranslationFileOf(document);
        if (file.empty()) {
            throw Refused(document.Label() +
                          " names no translation file; set one first: navdov set " +
                          document.Label() + " / TranslationFile FILE");
        }
        if (!TranslationWriterInstalled()) {
            throw Unusable("the translation file " + file +
                           " was not written: the translation writer is not installed");
        }
        // The writer replaces the file as a whole when it commits, so a written file is a new
        // one; one it refused (unreadable, not a translation file, a folder it cannot write)
        // stays as it was, and the writer has said why.
        // The writer reads the file, adds the texts and replaces the file: under the
        // configuration-file lock, so that the updates of several programs (several
        // navigations may share one translation file) follow one another and none is lost.
        std::unique_ptr<CDovFileHandShakeIO> lock;
        if (!document.HoldsLock()) {
            lock = std::make_unique<CDovFileHandShakeIO>(fileLockConfiguration);
        }
        std::optional<Identity> before = IdentityOf(file);
        Result result;
        {
            CPlugIn::CCollector collect(document.PlugIn(), result);
            document.PlugIn().Command(navdov::command::UpdateTranslation, document.Root(),
                                      document.Root());
        }
        std::optional<Identity> after = IdentityOf(file);
        if (!after.has_value()) {
            throw Unusable("the translation file " + file + " was not written");
        }
        if (before.has_value() && *before == *after) {
            throw Unusable("the translation file " + file +
                           " was not updated; it was left as it was");
        }
        written = file;
        return result;
    });
}

Result EditTranslation(CDocument& document) {
    return Guarded([&] {
        if (!TranslationEditorInstalled()) {
            throw Unusable("no translation editor is installed; the translation file can be "
                           "edited in any spreadsheet or text editor: " +
                           TranslationFileOf(document));
        }
        Result result;
        CPlugIn::CCollector collect(document.PlugIn(), result);
        document.PlugIn().Command(navdov::command::EditTranslation, document.Root(),
                                  document.Root());
        return result;
    });
}

} // namespace navdovhost
