// Users as messages name them.
#pragma once

#include <sys/types.h>

#include <string>

// The name of the user `user`, or its number when the system knows no
// name for it.
std::string UserName(uid_t user);
