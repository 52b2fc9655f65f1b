/*
 * Maps error numbers to their texts and event bits through one table that every lookup here goes
 * through. RowFor finds a number's own row or falls back on its class row, and the text and bit
 * functions supply defaults when there is neither. FormatError builds the queue's answer on top of
 * that. The table is constant, so nothing is shared that could change.
 */
#include "scpi/scpi_error.h"

#include "scpi/scpi_text.h"

namespace qv::scpi {

namespace {

// The standard texts of IEEE 488.2 and SCPI. Bits of the event status
// register: 5 command error, 4 execution error, 3 device-dependent error,
// 2 query error.
constexpr ErrorRow kErrors[] = {
    {kNoError, "No error", -1},
    {kCommandError, "Command error", 5},
    {kInvalidCharacter, "Invalid character", 5},
    {kSyntaxError, "Syntax error", 5},
    {kInvalidSeparator, "Invalid separator", 5},
    {kDataTypeError, "Data type error", 5},
    {kParameterNotAllowed, "Parameter not allowed", 5},
    {kMissingParameter, "Missing parameter", 5},
    {kProgramMnemonicTooLong, "Program mnemonic too long", 5},
    {kUndefinedHeader, "Undefined header", 5},
    {kNumericDataError, "Numeric data error", 5},
    {kInvalidCharacterInNumber, "Invalid character in number", 5},
    {kStringDataError, "String data error", 5},
    {kInvalidStringData, "Invalid string data", 5},
    {kBlockDataError, "Block data error", 5},
    {kInvalidBlockData, "Invalid block data", 5},
    {kExecutionError, "Execution error", 4},
    {kCommandProtected, "Command protected", 4},
    {kDataOutOfRange, "Data out of range", 4},
    {kTooMuchData, "Too much data", 4},
    {kIllegalParameterValue, "Illegal parameter value", 4},
    {kOutOfMemory, "Out of memory", 4},
    {kDeviceError, "Device-specific error", 3},
    {kSystemError, "System error", 3},
    {kQueueOverflow, "Queue overflow", 3},
    {kInputBufferOverrun, "Input buffer overrun", 3},
    {kQueryError, "Query error", 2},
    {kQueryInterrupted, "Query INTERRUPTED", 2},
    {kQueryUnterminated, "Query UNTERMINATED", 2},
};

// The row of `code`, or of its class; null for a number in no class.
const ErrorRow* RowFor(int code) {
  const ErrorRow* of_class = nullptr;
  // Integer division cuts toward zero: -130 / 100 * 100 is -100, so -130 borrows the text and bit
  // of "Command error". Numbers outside -499..-100 get 1, which no row has, so only an exact match
  // can find them.
  const int class_code = code <= -100 && code > -500 ? code / 100 * 100 : 1;
  for (const ErrorRow& row : kErrors) {
    if (row.code == code) return &row;
    // Only remembered, as the number's own row may still follow.
    if (row.code == class_code) of_class = &row;
  }
  return of_class;
}

}  // namespace

std::span<const ErrorRow> ErrorRows() {
  // The span points into the static table, so it stays valid for the whole run.
  return kErrors;
}

const char* ErrorText(int code) {
  const ErrorRow* row = RowFor(code);
  return row ? row->text : "Error";
}

std::string FormatError(const ErrorEntry& entry) {
  // The detail joins the text before quoting, so both stand inside one string and quotes in the
  // detail are doubled.
  std::string text = ErrorText(entry.code);
  if (!entry.detail.empty()) text += "; " + entry.detail;
  return std::to_string(entry.code) + "," + QuotedString(text);
}

int EventBitFor(int code) {
  const ErrorRow* row = RowFor(code);
  // Callers must test for -1 before shifting by the result; "No error" gives it as well as an
  // unknown number.
  return row ? row->event_bit : -1;
}

}  // namespace qv::scpi
