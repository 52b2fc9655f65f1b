#pragma once
// The three programs' command-line options as rows: each with its flag,
// the word for its value, what kind of value it takes (for completion),
// its help and which programs take it. Every backend row's options come
// first, from the backend table; then the options the programs share;
// then a program's own. --help, the man pages' option lists and the bash
// completion are written from these rows; the parsers are tested against
// them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/backend_table.h"

namespace qv {

enum Program : unsigned { kCtlProgram = 1, kPanelProgram = 2, kServerProgram = 4 };

// What an option's value is, so that completion offers the right words.
enum class OptionArg {
  None,    // a switch
  File,    // a path
  Device,  // a device node (/dev/parportN)
  Host,    // a host name or address, with an optional :PORT
  Word,    // anything else; `offer` lists the usual values
};

struct OptionRow {
  std::string_view flag = {};     // "--trace"
  std::string_view alias = {};    // "-f"; may be empty
  std::string_view metavar = {};  // "FILE"; empty for a switch
  OptionValue value = OptionValue::None;
  OptionArg arg = OptionArg::None;
  std::string_view help = {};   // one line of --help each '\n'
  unsigned programs = 0;        // Program bits
  std::string_view offer = {};  // values completion offers, blank-separated
  // The man page's paragraph, in troff, where it says more than `help`;
  // empty: the help, as a sentence.
  std::string_view manual = {};
};

// The rows `program` takes: the backend rows', the shared ones, then `own`.
std::vector<OptionRow> ProgramOptionRows(Program program, std::span<const OptionRow> own = {});

// --help's lines: "  --flag VALUE        help", continued lines indented.
std::string OptionsHelp(const std::vector<OptionRow>& rows);

// `text` as troff prints it: backslashes and hyphens escaped, a leading
// dot or quote kept from being read as a request.
std::string RoffText(std::string_view text);

// The man page's entries (.TP, the flag in bold, the value in italics, then
// the row's manual paragraph or its help).
std::string OptionsManual(const std::vector<OptionRow>& rows);

}  // namespace qv
