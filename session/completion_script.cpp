#include "session/completion_script.h"

#include "session/action_catalogue.h"

namespace qv {
namespace {

std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// What the walk through the words needs of a command's arguments: one
// token each.
std::string ArgumentToken(const Argument& argument) {
  std::vector<std::string> choices;
  for (const auto c : argument.choices) choices.emplace_back(c);
  switch (argument.kind) {
    case ArgKind::OnOff: return "choice:on,off";
    case ArgKind::Choice: return "choice:" + Joined(choices, ",");
    case ArgKind::Flags: choices.emplace_back("none"); return "flags:" + Joined(choices, ",");
    case ArgKind::FileToRead:
    case ArgKind::FileToWrite: return "file";
    case ArgKind::Hex:
    case ArgKind::Decimal: break;
  }
  return "-";
}

std::vector<std::string> Flags(const OptionRow& row) {
  std::vector<std::string> flags{std::string(row.flag)};
  if (!row.alias.empty()) flags.emplace_back(row.alias);
  return flags;
}

}  // namespace

std::string BashCompletion(const CompletionSource& source) {
  std::string function = "_" + source.program;
  for (char& c : function) c = c == '-' ? '_' : c;

  std::vector<std::string> all_flags, file_flags, device_flags, host_flags, silent_flags,
      optional_flags, valued_flags;
  std::string offers;
  for (const auto& row : source.options) {
    const auto flags = Flags(row);
    all_flags.insert(all_flags.end(), flags.begin(), flags.end());
    if (row.value == OptionValue::Optional) {
      optional_flags.insert(optional_flags.end(), flags.begin(), flags.end());
      continue;
    }
    if (row.value != OptionValue::Required) continue;
    valued_flags.insert(valued_flags.end(), flags.begin(), flags.end());
    switch (row.arg) {
      case OptionArg::File: file_flags.insert(file_flags.end(), flags.begin(), flags.end()); break;
      case OptionArg::Device:
        device_flags.insert(device_flags.end(), flags.begin(), flags.end());
        break;
      case OptionArg::Host: host_flags.insert(host_flags.end(), flags.begin(), flags.end()); break;
      case OptionArg::Word:
        if (!row.offer.empty()) {
          offers += "    " + Joined(flags, "|") +
                    ")\n      mapfile -t COMPREPLY < <(compgen -W \"" + std::string(row.offer) +
                    "\" -- \"$cur\")\n      return ;;\n";
        } else {
          silent_flags.insert(silent_flags.end(), flags.begin(), flags.end());
        }
        break;
      case OptionArg::None: break;
    }
  }

  std::string s = "# shellcheck shell=bash\n# bash completion for " + source.program +
                  ", written from its option rows at build time\n";
  s += function + "() {\n";
  if (!source.commands)
    s += "  # shellcheck disable=SC2034 # words and cword: _init_completion sets them\n";
  s += "  local cur prev words cword split\n";
  s += "  # -s: \"--trace=FILE\" is completed as \"--trace FILE\".\n";
  s += "  _init_completion -s || return\n";
  s += "  local options=\"" + Joined(all_flags, " ") + "\"\n";
  s += "  case \"$prev\" in\n";
  if (!file_flags.empty())
    s += "    " + Joined(file_flags, "|") + ")\n      _filedir\n      return ;;\n";
  if (!device_flags.empty()) {
    s += "    " + Joined(device_flags, "|") +
         ")\n      mapfile -t COMPREPLY < <(compgen -f -- \"${cur:-/dev/parport}\")\n"
         "      return ;;\n";
  }
  if (!host_flags.empty()) {
    s += "    " + Joined(host_flags, "|") +
         ")\n      _known_hosts_real -- \"$cur\"\n      return ;;\n";
  }
  s += offers;
  if (!silent_flags.empty()) {
    s += "    " + Joined(silent_flags, "|") + ")\n      COMPREPLY=()\n      return ;;\n";
  }
  if (!optional_flags.empty()) {
    s += "    # an optional value, given only with \"=\"; a following word is not it\n";
    s += "    " + Joined(optional_flags, "|") +
         ")\n      if $split; then\n        COMPREPLY=()\n        return\n      fi ;;\n";
  }
  s += "  esac\n";
  s += "  # an option's value given with \"=\" that is not one of the above\n";
  s += "  $split && return\n";

  if (source.commands) {
    std::vector<std::string> names, entries;
    for (const auto& extra : source.extra) {
      names.push_back(extra.name);
      entries.push_back("[" + extra.name + "]=\"" +
                        (extra.takes == ExtraCommand::Takes::Command ? "command" : "alone") + "\"");
    }
    for (const Action* action : Actions()) {
      names.emplace_back(action->name);
      std::vector<std::string> tokens;
      for (const auto& argument : action->arguments) tokens.push_back(ArgumentToken(argument));
      entries.push_back("[" + std::string(action->name) + "]=\"" + Joined(tokens, " ") + "\"");
    }
    s += "  local commands=\"" + Joined(names, " ") + "\"\n";
    s += "  # each command's arguments: - a number, file, choice:A,B, flags:A,B\n";
    s += "  local -A takes=(\n";
    for (const auto& e : entries) s += "    " + e + "\n";
    s += "  )\n";
    // Which command's arguments the cursor is in, and how many are given;
    // a valued option's value is skipped.
    s += R"(  # the command whose arguments are being given, and how many are
  local i word value_next="" given=0
  local -a wanted=()
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [ -n "$value_next" ]; then
      value_next=""
      continue
    fi
    if ((given < ${#wanted[@]})); then
      given=$((given + 1))
      continue
    fi
    case "$word" in
)";
    if (!valued_flags.empty()) s += "      " + Joined(valued_flags, "|") + ") value_next=1 ;;\n";
    s += R"(      -*) ;;
      *)
        if [ -n "${takes[$word]+set}" ]; then
          read -ra wanted <<<"${takes[$word]}"
          given=0
        fi ;;
    esac
  done
  if ((given < ${#wanted[@]})); then
    case "${wanted[given]}" in
      file) _filedir ;;
      choice:*)
        local choices=${wanted[given]#choice:}
        mapfile -t COMPREPLY < <(compgen -W "${choices//,/ }" -- "$cur") ;;
      flags:*)
        # a comma-separated list of flags
        local flags=${wanted[given]#flags:}
        local done="${cur%,*}" last="${cur##*,}"
        if [ "$done" = "$cur" ]; then done=""; else done="$done,"; fi
        mapfile -t COMPREPLY < <(compgen -P "$done" -W "${flags//,/ }" -- "$last")
        compopt -o nospace 2>/dev/null ;;
      command) mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur") ;;
      *) COMPREPLY=() ;;
    esac
    return
  fi
)";
  }
  s += "  if [[ \"$cur\" == -* ]]; then\n";
  s += "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n";
  if (source.commands) {
    s += "  else\n    mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n";
  } else if (source.file_operand) {
    s += "  else\n    _filedir\n";
  } else {
    s += "  else\n    COMPREPLY=()\n";
  }
  s += "  fi\n";
  s += "}\n";
  s += "complete -F " + function + " " + source.program + "\n";
  return s;
}

}  // namespace qv
