/*
 * Builds a small navigation tree, collects its texts with NodeTexts and holds them against a
 * parsed CSV table with CheckTranslations. The expected coverage lists the texts that lack a
 * translation per language, and the table rows whose source text the tree does not use.
 */
#include "navdovhost/TranslationCheck.h"

#include "TranslationTable.h"

#include <gtest/gtest.h>

namespace {

// A node with a title, and a Children list when it gets children.
CDovXMLContainer* AddNode(CDovXMLObj* parent, const char16_t* name, const char16_t* title) {
    auto* node = new CDovXMLContainer(name, u"Node", 8);
    auto* item = new CDovXMLItem(u"Title", u"string");
    item->SetValue(title);
    node->AddItem(item);
    node->AddAggregate(new CDovXMLAggregate(u"Children"));
    // A container that has a Children list gets the node there, so Pump lands in the list of
    // Plant; any other parent takes the node directly.
    if (auto* container = dynamic_cast<CDovXMLContainer*>(parent);
        container != nullptr && container->FindAggregate(u"Children") != nullptr) {
        container->FindAggregate(u"Children")->AddContainer(node);
    } else {
        parent->AddContainer(node);
    }
    return node;
}

TEST(TranslationCheck, UntranslatedTextsPerLanguageAndRowsNoNodeUses) {
    CDovXMLConfig root(u"Navigation Configuration", u"", 0);
    CDovXMLContainer* plant = AddNode(&root, u"Plant", u"Overview");
    AddNode(plant, u"Pump", u"Plant"); // "Plant" a second time counts once
    AddNode(&root, u"Trends", u"");
    std::vector<std::string> texts = navdovhost::NodeTexts(root);
    // The name of a node comes before its title and a parent before its children; the empty title
    // of Trends adds nothing.
    EXPECT_EQ(texts, (std::vector<std::string>{"Plant", "Overview", "Pump", "Trends"}));

    translation::CTranslationTable table;
    std::string error;
    // The header row names the languages. Overview has an empty French cell, and no node uses Old.
    ASSERT_TRUE(translation::CTranslationTable::Parse(
        "source,de,fr\r\nPlant,Anlage,Usine\r\nOverview,\"Übersicht\",\r\nOld,Alt,\r\n", table,
        error))
        << error;
    navdovhost::TranslationCoverage coverage;
    // The empty language list asks for every language of the table, here de and fr.
    ASSERT_TRUE(navdovhost::CheckTranslations(table, texts, {}, coverage, error)) << error;
    ASSERT_EQ(coverage.languages.size(), 2u);
    EXPECT_EQ(coverage.languages[0].name, "de");
    EXPECT_EQ(coverage.languages[0].untranslated, (std::vector<std::string>{"Pump", "Trends"}));
    // An empty cell counts as untranslated just as a missing row does, so Overview joins Pump and
    // Trends for French.
    EXPECT_EQ(coverage.languages[1].untranslated,
              (std::vector<std::string>{"Overview", "Pump", "Trends"}));
    EXPECT_EQ(coverage.unused, std::vector<std::string>{"Old"});

    ASSERT_TRUE(navdovhost::CheckTranslations(table, texts, {"fr"}, coverage, error));
    ASSERT_EQ(coverage.languages.size(), 1u);
    // A language without a column makes the check fail, and the error quotes its name.
    EXPECT_FALSE(navdovhost::CheckTranslations(table, texts, {"it"}, coverage, error));
    EXPECT_NE(error.find("'it'"), std::string::npos);
}

} // namespace
