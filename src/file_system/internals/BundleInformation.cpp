/*
 * Looks up one string in an XML property list by loading the whole file as a DOM tree and scanning
 * the children of its top-level dictionary. Keys and values are siblings there, so a value is
 * found as the element after its key. Keys inside nested dictionaries are not matched, because the
 * scan never descends.
 */
#include "file_system/internals/BundleInformation.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/SAX/XMLReader.h>

namespace tolvan::file_system::internals {
namespace {

// May return the node it was given. Text, such as the line breaks between elements, and comments
// are skipped; null goes in and comes out as null, so an empty parent needs no check.
Poco::XML::Element* firstElement(Poco::XML::Node* node)
{
    while (node != nullptr && node->nodeType() != Poco::XML::Node::ELEMENT_NODE) {
        node = node->nextSibling();
    }
    return static_cast<Poco::XML::Element*>(node);
}

Poco::XML::Element* nextElement(Poco::XML::Node* node)
{
    return node == nullptr ? nullptr : firstElement(node->nextSibling());
}

}  // namespace

fundamentals::Optional<std::string> readPropertyListString(const std::string& file, const std::string& key)
{
    Poco::XML::DOMParser parser;
    // A property list names its document type; nothing outside the file is ever read.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    // The document owns its nodes: the raw element pointers below are valid only while this
    // pointer holds it.
    const Poco::AutoPtr<Poco::XML::Document> document = parser.parse(file);
    Poco::XML::Element* root = document->documentElement();
    Poco::XML::Element* dictionary = root == nullptr ? nullptr : firstElement(root->firstChild());
    if (dictionary == nullptr || dictionary->nodeName() != "dict") {
        return {};
    }
    for (Poco::XML::Element* entry = firstElement(dictionary->firstChild()); entry != nullptr;
         entry = nextElement(entry)) {
        if (entry->nodeName() != "key" || entry->innerText() != key) {
            continue;
        }
        // The first matching key decides, even if its value is missing or of another type; a later
        // duplicate is not looked at.
        Poco::XML::Element* value = nextElement(entry);
        if (value == nullptr || value->nodeName() != "string") {
            return {};
        }
        return value->innerText();
    }
    return {};
}

}  // namespace tolvan::file_system::internals
