// The plug-in's commands on a whole document that are no edit of the tree: the translation
// file's update and its editor.
#pragma once

#include "navdovhost/Document.h"
#include "navdovhost/Result.h"

#include <string>

namespace navdovhost {

// Whether the translation writer and editor components can be created here.
bool TranslationWriterInstalled();
bool TranslationEditorInstalled();

// The translation file the document names, as the writer finds it: a relative path against
// the document's folder, "\" read as "/", a logical name ("TRDIR:nav.csv") in its variable's
// folder; empty when the document names none.
std::string TranslationFileOf(const CDocument& document);

// Writes every node's texts into the translation file (command 6004). Failed when the document
// names no translation file (Refused), the writer is not installed, or the file was not
// written or not updated (the writer says why on its own); written is then the file's path.
// The writer runs under the configuration-file lock (the document's own when it holds it), so
// that updates of several programs to one translation file never lose each other's texts.
Result UpdateTranslation(CDocument& document, std::string& written);

// Opens the translation editor on the document's translation file (command 6005); Failed when
// no editor is installed.
Result EditTranslation(CDocument& document);

} // namespace navdovhost
