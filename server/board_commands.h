#pragma once
// The commands that reach the board: *IDN?, *RST, *TST? and the board
// check, the port operations of a client's actions, and one command or
// query per catalogue row.

#include <vector>

#include "scpi/interpreter.h"
#include "server/board_server.h"
#include "server/board_service.h"

namespace qv::server {

std::vector<scpi::CommandDef> BoardCommands(BoardServer& server, BoardService& board);

}  // namespace qv::server
