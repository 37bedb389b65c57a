#include "qdb/protocol/Frame.h"
#include "qdb/wrap/db/FieldLists.h"
