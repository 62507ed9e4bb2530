// service_errors.h: the error numbers of the console service libraries and
// their texts. Every call reports a failure the same way: a false result
// and the number in its last argument (`uint32_t* error`, may be null),
// set through SetError:
//
//   return service::SetError(error, service::kErrFailed);
//
// Handlers read these numbers, never the store's own codes.
#pragma once

#include <cstdint>

namespace service {

enum : uint32_t {
  kOk = 0,
  kErrNoRecord = 1,      // nothing of that kind stored yet, or no such object
  kErrFailed = 2,        // the operation itself failed (bad input, constraint)
  kErrUnreachable = 3,   // the database cannot be reached
  kErrNothingToDo = 11,  // nothing to do or nothing found
};

// Numbers of one library each (the same value means different things in
// different libraries).
inline constexpr uint32_t kErrAgentServerStopped = 4;  // commander
inline constexpr uint32_t kErrNameInUse = 4;           // teamrules
inline constexpr uint32_t kErrNotEmpty = 5;            // teamrules
inline constexpr uint32_t kErrWrongState = 5;          // commander: not in a state that allows it

// Sets *error (when given) to `code`; true when `code` is kOk, so a call
// ends with `return SetError(error, code);` on every path.
inline bool SetError(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return code == kOk;
}

}  // namespace service

// A short English text for a trace line ("the database cannot be reached").
const char* ServiceErrorText(uint32_t error);
