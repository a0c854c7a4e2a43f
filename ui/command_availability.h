// Which commands have a backend in this build. A command whose backend has
// not landed yet keeps its place in the menus but stays disabled; this is
// the one list to shorten as backends land (the handler is then wired in
// view_commands.cpp or main_frame.cpp).
#pragma once

#include <vector>

// False for a command that waits for its backend.
bool CommandBackendAvailable(int commandId);

// The commands that wait, for the start-up summary and the tests.
const std::vector<int>& PendingCommands();
