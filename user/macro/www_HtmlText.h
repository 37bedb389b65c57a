// www_HtmlText.h: text from a database or a server made safe to stand in a
// page, as element content or inside a quoted attribute value.
#pragma once

#include <string>
#include <string_view>

#include "prim/prString.h"

// "&", "<", ">", '"' and "'" as character references; every other byte as
// it is (UTF-8 passes through whole).
prString www_EscapeHtml(std::string_view text);

// Appends `c` to `out` as www_EscapeHtml writes it, for escapers that treat
// some bytes their own way and the rest as page text.
void www_AppendHtmlChar(std::string& out, char c);
