#include "platform/UniqueFd.h"
#include "user/session/www_Session.h"
#include "weblib/TcpLayer.h"
