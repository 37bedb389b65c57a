// www_SgmlHtml.h: an SGML document of a full-text field as an HTML
// fragment a browser shows.
//
// The document is data: every text of it is HTML-escaped (the five basic
// entities are read first), attributes are dropped, and only these
// elements give markup: doc (article), its first title (h1), author
// (p class="author"), sec (section), a section's first title (h2 to h6 by
// depth, with the anchor "s" + n: the n-th titled section in document
// order, as the table of contents numbers them), p (p). Other elements keep
// their text and lose their tags. The document type declaration becomes a
// link to its document type definition, and each external entity it
// declares a link to the entity's file, when the caller can name them.
// Comments and processing instructions are dropped. Nesting deeper than
// kMaxDepth keeps its text and loses its tags; the output never has an
// unclosed element.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct www_SgmlLinks {
  // The address of the document type definition of a public identifier
  // (or of a system identifier when there is one); "" when none.
  std::function<std::string(const std::string& publicId, const std::string& systemId)> dtd;
  // The address of an external entity's file; "" when none.
  std::function<std::string(const std::string& file)> entity;
};

constexpr int kSgmlMaxDepth = 64;

std::string www_SgmlToHtml(std::string_view sgml, const www_SgmlLinks& links);
