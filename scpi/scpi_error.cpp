#include "scpi/scpi_error.h"

#include "scpi/scpi_text.h"

namespace qv::scpi {

const char* ErrorText(int code) {
  switch (code) {
    case kNoError: return "No error";
    case kCommandError: return "Command error";
    case kInvalidCharacter: return "Invalid character";
    case kSyntaxError: return "Syntax error";
    case kInvalidSeparator: return "Invalid separator";
    case kDataTypeError: return "Data type error";
    case kParameterNotAllowed: return "Parameter not allowed";
    case kMissingParameter: return "Missing parameter";
    case kProgramMnemonicTooLong: return "Program mnemonic too long";
    case kUndefinedHeader: return "Undefined header";
    case kNumericDataError: return "Numeric data error";
    case kInvalidCharacterInNumber: return "Invalid character in number";
    case kStringDataError: return "String data error";
    case kInvalidStringData: return "Invalid string data";
    case kBlockDataError: return "Block data error";
    case kInvalidBlockData: return "Invalid block data";
    case kExecutionError: return "Execution error";
    case kCommandProtected: return "Command protected";
    case kIllegalParameterValue: return "Illegal parameter value";
    case kDataOutOfRange: return "Data out of range";
    case kTooMuchData: return "Too much data";
    case kDeviceError: return "Device-specific error";
    case kSystemError: return "System error";
    case kQueueOverflow: return "Queue overflow";
    case kInputBufferOverrun: return "Input buffer overrun";
    case kQueryError: return "Query error";
    case kQueryInterrupted: return "Query INTERRUPTED";
    case kQueryUnterminated: return "Query UNTERMINATED";
    default: break;
  }
  if (code <= -100 && code > -200) return "Command error";
  if (code <= -200 && code > -300) return "Execution error";
  if (code <= -300 && code > -400) return "Device-specific error";
  if (code <= -400 && code > -500) return "Query error";
  return "Error";
}

std::string FormatError(const ErrorEntry& entry) {
  std::string text = ErrorText(entry.code);
  if (!entry.detail.empty()) text += "; " + entry.detail;
  return std::to_string(entry.code) + "," + QuotedString(text);
}

int EventBitFor(int code) {
  if (code <= -100 && code > -200) return 5;  // command error
  if (code <= -200 && code > -300) return 4;  // execution error
  if (code <= -300 && code > -400) return 3;  // device-dependent error
  if (code <= -400 && code > -500) return 2;  // query error
  return -1;
}

}  // namespace qv::scpi
