#include "qdb/backend/Backend.h"
#include "qdb/server/Server.h"
