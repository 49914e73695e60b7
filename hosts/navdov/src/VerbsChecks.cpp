// navdov's own checks beyond the plug-in's: validate --strict and --unused-screens, and
// translate --check.
#include "Verbs.h"
#include "navdovhost/Checks.h"

#include <iostream>

namespace navdov {

// Adds the strict findings to result, so they can change its status, while unused screens are
// returned only in the extras.
ValidateExtras CheckFurther(const navdovhost::CDocument& document, const ValidateArgs& args,
                            Result& result) {
    ValidateExtras extras;
    if (args.strict) {
        std::vector<std::string> attributes;
        Result strict = navdovhost::CheckStrictly(document, attributes);
        // Keeps attributes in step with result.messages: messages already there get an empty
        // string each, and the strict ones follow. With two earlier messages and one strict
        // finding the list is "", "", then the finding's attribute. The padding has to come before
        // the merge, because it counts the messages that result held until then.
        extras.attributes.assign(result.messages.size(), std::string());
        extras.attributes.insert(extras.attributes.end(), attributes.begin(), attributes.end());
        result.Merge(std::move(strict));
    }
    if (args.unusedScreens) {
        // Information only: a folder that cannot be listed is said, the status stays.
        Result listing;
        extras.unusedScreens = navdovhost::UnusedScreens(document, listing);
        for (const navdovhost::Message& message : listing.messages) {
            Message("the screens folder cannot be listed: " + message.text);
        }
    }
    return extras;
}

// Compares the document's texts with its translation file, for the languages in args, and reports
// the gaps in each language and the rows that no node uses. Nothing is saved here.
ExitCode RunTranslateCheck(CContext& context, const TranslateArgs& args) {
    Result opened;
    std::unique_ptr<navdovhost::CDocument> document = context.View(args.file, opened);
    navdovhost::TranslationCoverage coverage;
    Result result = navdovhost::CheckTranslationFile(*document, args.languages, coverage);
    // Only Failed stops here, before coverage is read. Any other status goes on to the full report
    // and becomes the exit status at the end.
    if (result.status == Status::Failed) {
        return context.Finish(result, args.file, nullptr);
    }
    // The number of node texts is the total that each language is measured against.
    std::size_t texts = navdovhost::NodeTexts(*document->Root()).size();
    if (context.json) {
        Json languages = Json::array();
        for (const navdovhost::TranslationCoverage::Language& language : coverage.languages) {
            Json entry;
            entry["language"] = language.name;
            entry["texts"] = texts;
            entry["untranslated"] = language.untranslated;
            // The JSON form lists the untranslated texts themselves beside the total, so a reader
            // has to subtract to get the number translated.
            languages.push_back(entry);
        }
        Json out = StatusJson(args.file, result.status);
        out["translationFile"] = navdovhost::TranslationFilePath(*document);
        out["languages"] = languages;
        out["unused"] = coverage.unused;
        PrintJson(out);
        return ExitOf(result.status);
    }
    std::string summary;
    for (const navdovhost::TranslationCoverage::Language& language : coverage.languages) {
        for (const std::string& text : language.untranslated) {
            std::cout << "untranslated (" << language.name << "): " << text << '\n';
        }
        // The count of translated texts is the total less the missing ones: 10 texts with 3
        // untranslated read "7 of 10 translated". Both numbers are unsigned, so the subtraction
        // relies on the untranslated list never being longer than the total.
        summary += (summary.empty() ? "" : ", ") + language.name + " " +
                   std::to_string(texts - language.untranslated.size()) + " of " +
                   std::to_string(texts) + " translated";
    }
    for (const std::string& text : coverage.unused) {
        std::cout << "unused row: " << text << '\n';
    }
    // The closing line comes even when nothing is missing. Without languages the summary would be
    // empty, so fixed words take its place.
    std::cout << args.file << ": "
              << (coverage.languages.empty() ? std::string("no language columns") : summary) << "; "
              << coverage.unused.size() << (coverage.unused.size() == 1 ? " row" : " rows")
              << " no node uses\n";
    return ExitOf(result.status);
}

} // namespace navdov
