#pragma once
// The standard negative error numbers of IEEE 488.2 and SCPI that the board
// server reports, with their standard texts. The class of a number (command,
// execution, device-dependent, query error) decides which bit of the event
// status register it sets.

#include <span>
#include <string>

namespace qv::scpi {

enum Error : int {
  kNoError = 0,
  kCommandError = -100,
  kInvalidCharacter = -101,
  kSyntaxError = -102,
  kInvalidSeparator = -103,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kProgramMnemonicTooLong = -112,
  kUndefinedHeader = -113,
  kNumericDataError = -120,
  kInvalidCharacterInNumber = -121,
  kStringDataError = -150,
  kInvalidStringData = -151,
  kBlockDataError = -160,
  kInvalidBlockData = -161,
  kExecutionError = -200,
  kCommandProtected = -203,
  kIllegalParameterValue = -224,
  kDataOutOfRange = -222,
  kTooMuchData = -223,
  kOutOfMemory = -225,
  kDeviceError = -300,
  kSystemError = -310,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
  kQueryError = -400,
  kQueryInterrupted = -410,
  kQueryUnterminated = -420,
};

// One error number and its standard text. The numbers that end in 00
// (-100, -200, -300, -400) name their class, and their text stands for any
// number of the class that has no row of its own.
struct ErrorRow {
  int code;
  const char* text;
  int event_bit;  // the event status register bit its class sets; -1 none
};

// Every number the server reports, and the class numbers, descending.
std::span<const ErrorRow> ErrorRows();

// "Syntax error", "Data out of range", ...
const char* ErrorText(int code);

// An error with the detail that follows the standard text after "; ".
struct ErrorEntry {
  int code = kNoError;
  std::string detail;
};

// `-222,"Data out of range; LOC 300 is outside 0..255"`: the SYSTem:ERRor?
// answer, the detail's quotes doubled.
std::string FormatError(const ErrorEntry& entry);

// The event status register bit an error class sets, -1 for none.
int EventBitFor(int code);

}  // namespace qv::scpi
