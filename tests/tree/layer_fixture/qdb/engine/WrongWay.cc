#include "qdb/tools/ToolOutput.h"
