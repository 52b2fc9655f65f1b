#pragma once
// One command or query per catalogue row, generated from the row's
// arguments and results and its SCPI header (remote/action_wire.h). Each
// runs as one action of the board, labelled with the row's name.

#include <vector>

#include "scpi/interpreter.h"
#include "server/board_server.h"
#include "server/board_service.h"
#include "session/action_catalogue.h"

namespace qv::server {

std::vector<scpi::CommandDef> CatalogueCommands(BoardServer& server, BoardService& board);

// qv4183-server(1)'s COMMANDS entries, in troff: each row's header as it
// is sent, its parameters, the qv4183ctl command it is, and its help; then
// the rows that are common commands too.
std::string CommandsManual();

// Runs `invocation` on the board for the current client: its values, or a
// Failure for an outcome that is an error on the wire.
ActionValues RunRow(BoardServer& server, BoardService& board, const Invocation& invocation);

}  // namespace qv::server
