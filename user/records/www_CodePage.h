// www_CodePage.h: text of a database held in code page 437 made readable in
// a UTF-8 page: each byte becomes the ISO-8859-1 character that stands for
// it (box-drawing strokes as "¦", "+" or "-", letters without one as a
// near letter or "_"), written in UTF-8. Used for databases whose item
// "C00.ALL" says "pc-437"; the text of every other database is UTF-8
// already and is left alone.
#pragma once

#include <string>
#include <string_view>

std::string www_CodePage437ToUtf8(std::string_view text);
