// What XML's well-formedness asks beyond what rapidxml checks. rapidxml is a
// fast non-validating parser: it takes undefined entities, character
// references to no character, names of any characters, a malformed XML
// declaration and bytes that are no UTF-8, all of which make a document that
// is not XML. A reader that promises well-formed documents only (the feeds
// from the network) asks these questions too.
#pragma once

#include <cstddef>
#include <string>

#include <rapidxml.hpp>

// The raw text: UTF-8 throughout (no overlong forms, no surrogates, nothing
// past U+10FFFF), every character one XML allows, and the XML declaration,
// when the text has one, in XML's own form with the UTF-8 encoding. Empty when
// the text passes; else why it does not.
std::wstring XmlTextProblem(const char* text, size_t size);

// The parse flags of a document that XmlTreeProblem reads: entity and
// character references kept as written, the XML declaration, processing
// instructions, comments and the document type declaration kept as nodes.
constexpr int XmlRawParseFlags = rapidxml::parse_no_entity_translation | rapidxml::parse_pi_nodes |
                                 rapidxml::parse_comment_nodes | rapidxml::parse_doctype_node |
                                 rapidxml::parse_declaration_node | rapidxml::parse_validate_closing_tags;

// A document parsed with XmlRawParseFlags: element and attribute names that
// are XML names, each attribute once per element, no "<" in an attribute
// value, only the five predefined entities and references to characters XML
// allows, no "--" in a comment, no processing instruction named "xml" (the
// declaration belongs at the start), and no document type declaration (a
// feed has none, and its entities would be the reader's to expand). Empty
// when the document passes; else why it does not.
// text and size: the text it was parsed from.
std::wstring XmlTreeProblem(const rapidxml::xml_document<char>& document, const char* text, size_t size);
