/*
 * Reads, creates and saves navigation documents, handing the tree to the plug-in's functions at
 * each stage. Open reads the XML, notes what was missing or not understood, and then calls OnOpen;
 * New starts from an empty tree that OnNew fills. Save relies on the incomplete flag that Open
 * sets and refuses to write a partly read tree. Failures to read or write are thrown with the
 * document's label in front.
 */
#include "Documents.h"

#include "Output.h"
#include "objmodel/DovXMLFile.h"

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace navdov {

// Works on the text of the path alone: in the folder /data, "a/../b.xml" becomes "/data/b.xml",
// with no symbolic link resolved. If the current directory cannot be found, the path comes back
// unchanged.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) {
        return path;
    }
    return absolute.lexically_normal().string();
}

CDocument::CDocument(CPlugInHost& owner, std::string file, std::string name)
    : host(owner), path(std::move(file)), label(std::move(name)) {}

namespace {

// The reader answers with either an errno value or a DovXMLReadResult in the same int. Other
// positive numbers are worded as system errors, and the rest are shown as plain numbers.
std::string ReadFailureText(int result) {
    switch (result) {
    case ENOENT:
        return "file not found";
    case EACCES:
        return "permission denied";
    case static_cast<int>(DovXMLReadResult::ParserNotCreated):
        return "the XML parser could not be started";
    case static_cast<int>(DovXMLReadResult::ReadFailed):
        return "read error: the file could not be read to its end";
    case static_cast<int>(DovXMLReadResult::NotWellFormed):
        return "not well-formed XML (a broken or cut file, or not a configuration file)";
    default:
        return result > 0 ? ErrorText(result) : "unknown read result " + std::to_string(result);
    }
}

} // namespace

std::unique_ptr<CDocument> CDocument::Open(CPlugInHost& host, const std::string& path,
                                           const std::string& label) {
    std::unique_ptr<CDocument> document(
        new CDocument(host, AbsolutePath(path), label.empty() ? path : label));
    std::error_code error;
    // Asked first so that a folder gets a message of its own. With the error_code form a missing
    // file does not throw here but goes on to the reader, which reports it.
    if (fs::is_directory(document->path, error)) {
        throw Unusable(document->label + ": is a folder, not a navigation file");
    }
    std::u16string widePath = Wide(document->path);
    CDovXMLReader reader;
    int result = reader.Read(widePath.c_str());
    if (result != 0) {
        throw Unusable(document->label + ": " + ReadFailureText(result));
    }
    document->incomplete = reader.Failed();
    document->root.reset(reader.TakeRoot());
    // A missing Config element is a warning, not a failure: the empty tree put in its place means
    // OnOpen below never gets a null root.
    if (document->root == nullptr) {
        document->root = std::make_unique<CDovXMLConfig>();
        document->readWarnings.push_back("the file holds no Config element; it is read as an "
                                         "empty navigation");
    }
    if (document->incomplete) {
        document->readWarnings.push_back("the file holds elements this program does not "
                                         "understand; the rest of the file was not read");
    }
    // Runs for an incomplete tree as well, so its messages then concern only the part that was
    // read.
    auto onOpen = host.Need(host.Exports().OnOpen, "OnOpen");
    document->openMessages = SplitMessages(Narrow(onOpen(document->root.get(), widePath.c_str())));
    return document;
}

std::unique_ptr<CDocument> CDocument::New(CPlugInHost& host, const std::string& path) {
    std::unique_ptr<CDocument> document(new CDocument(host, AbsolutePath(path), path));
    document->root = std::make_unique<CDovXMLConfig>();
    host.Need(host.Exports().OnNew, "OnNew")(document->root.get());
    return document;
}

std::vector<std::string> CDocument::Save() {
    if (incomplete) {
        // Writing the partial tree would silently drop what the reader did not build.
        throw Unusable(label + ": not saved, since parts of the file were not read; the file "
                               "was left as it was");
    }
    std::u16string widePath = Wide(path);
    // Both functions are looked up before OnSave runs and before the file is touched.
    auto onSave = host.Need(host.Exports().OnSave, "OnSave");
    auto onSaveComplete = host.Need(host.Exports().OnSaveComplete, "OnSaveComplete");
    std::vector<std::string> messages = SplitMessages(Narrow(onSave(root.get(), widePath.c_str())));
    std::error_code error;
    // Has to be asked before the write, which may create the file; the answer only chooses the
    // wording of the error below.
    bool hadFile = fs::exists(path, error);
    int result = WriteConfigFile(widePath.c_str(), root.get());
    if (result != 0) {
        std::string why = result == EILSEQ ? "the navigation holds text that an XML file cannot "
                                             "carry (a control character)"
                                           : ErrorText(result);
        throw Unusable(label + ": cannot be saved: " + why +
                       (hadFile ? "; the old file was left as it was" : "; nothing was written"));
    }
    // Reached only after a successful write, so the plug-in is not told of a save that failed.
    onSaveComplete(root.get(), widePath.c_str());
    return messages;
}

} // namespace navdov
