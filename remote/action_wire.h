#pragma once
// How the catalogue's rows travel between the board server and its clients:
// each row's SCPI header, its arguments as program data, and its results
// as response data. The server's command for a row is generated from the
// row and this header; a client writes an invocation as one program
// message unit and reads the answer back into the row's typed values.
//
// A row with results is a query. Arguments: numbers in decimal, on/off as
// ON, OFF (KEEP for one left as the chip holds it), a choice as a string
// ("10"), flags as a string of the command line's words ("sdr,extref",
// "none"), or "+sdr,-sleep" to set and clear some and keep the rest.
// Files never cross: a file to read travels as its path (for messages
// only; the server opens nothing) and its content, SMEM values as numbers
// and a configuration as address,value pairs; for a file to write the
// answer is the content (the values, or the pairs), and the client writes
// the file. Results: numbers as NR1, flags as 1 or 0, a field as its
// caption and its value (9.91E37 when the bits match no caption), a dump as
// 32 numbers, lists as their count followed by their members.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/interpreter.h"
#include "session/action_catalogue.h"

namespace qv::wire {

// The row's header and '?' when it is a query; throws std::out_of_range
// for a row without one.
std::string HeaderOf(const Action& action);
bool IsQuery(const Action& action);

// SCPI's "not a number", standing for a field's missing value.
inline constexpr std::string_view kNotANumber = "9.91E37";

// The program message unit for `invocation` ("REG:VAL? 31").
std::string ProgramUnit(const Invocation& invocation);

// The answer of a row that reads or writes no file (and of one that reads
// a file), as the server writes it.
std::string EncodeValues(const Action& action, const ActionValues& values);
// Reads it back; throws scpi::ResponseError for an answer that does not fit
// the row. `elements` are the answer's data elements.
ActionValues DecodeValues(const Action& action, const std::vector<std::string>& elements);

// The argument of a row's parameter `i` as the server takes it (numbers,
// ON/OFF/KEEP, a choice's string, flags as words or +FLAG,-FLAG); throws
// scpi::Failure for one the row does not take, std::invalid_argument for a
// file argument.
ArgValue ArgumentFrom(const scpi::Call& call, std::size_t i, const Argument& argument);

// The most address,value pairs a configuration travels with.
inline constexpr std::size_t kConfigPairsLimit = 32;
// The content of a file to read, from the numbers after its path (parameter
// `first` on), as the server takes it; throws scpi::Failure for numbers a
// file of the argument's kind cannot hold.
std::shared_ptr<const FileContent> FileContentFrom(const scpi::Call& call, std::size_t first,
                                                   const Argument& argument);

// The content of a file to write, as the server answers it: SMEM values or
// address,value pairs.
std::string EncodeNumbers(const std::vector<int>& numbers);
std::vector<int> DecodeNumbers(const std::vector<std::string>& elements);

// Outcomes other than Done and Differs travel as errors; this one for a
// read whose bits matched nothing the row can report.
inline constexpr int kNothingReadError = -230;

}  // namespace qv::wire
