#include <unistd.h>

#include "prim/prString.h"
