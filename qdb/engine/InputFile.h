// InputFile.h: reading an input file whole.
#pragma once

#include <string>

#include "qdb/engine/Status.h"

namespace qdb {

// Reads a whole file; names ending in ".gz" are decompressed.
Status ReadInputFile(const std::string& path, std::string* out);

}  // namespace qdb
