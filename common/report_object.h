// report_object.h: the binary interface between the programs and the report
// module digest.so, which they load at run time from the console root. Both
// sides compile this header; nothing else crosses, so the module carries no
// copy of the programs' code. Everything here is plain data or a class of
// pure virtual operations whose slot order is fixed: a new operation goes at
// the end, never between two others.
//
// The module's entry points, looked up by name with dlsym:
//   "CreateReportObject"  (required)  ReportObjectCreateFn
//   "FreeReportObject"    (required)  ReportObjectFreeFn
//   "SetReportActingUser" (optional)  ReportActingUserFn: who acts in this
//       process (the logged-in console user); recorded with every event the
//       module stores until it is called again. A module without it records
//       events without a user.
//
// The module stores what it is given in the console database through the
// host process's own SQLite (it links none of its own: two SQLite copies in
// one process would break each other's file locks).
#pragma once

#include <cstdint>

// The version argument of CreateReportObject and FreeReportObject.
inline constexpr uint32_t kReportObjectVersion = 100;

// The record type of AddReportDataValues for a ServerEvent.
inline constexpr uint32_t kReportTypeServerEvent = 0x1000000;

// Characters of an event message, terminator included: a longer text is cut.
inline constexpr uint32_t kServerEventMessageChars = 260;

// The kind of every event the console's operations record.
inline constexpr int32_t kServerEventKindConsole = 1;

// An administrative change made through the console. Built by the calling
// operation (zeroed first), passed by address, owned by the caller.
struct ServerEvent {
  int64_t time;                                // seconds since 1970-01-01 UTC
  int32_t kind;                                // kServerEventKindConsole
  char16_t message[kServerEventMessageChars];  // NUL-terminated UTF-16
};

// An opaque list of stored report records handed out by QueryReportData and
// released by FreeReportData.
struct ReportRecordList;

// The report object. Its operations are called in one thread, between
// CreateReportObject and FreeReportObject; no operation throws.
class IReportObject {
 public:
  // Slot 0: the stored records matching `flags` (eight values) and `filter`
  // (a zeroed filter record of `filterSize` bytes whose first 32-bit field
  // says which report is meant). False with *error set when they cannot be
  // read; true with a possibly empty list otherwise.
  virtual bool QueryReportData(const uint32_t* flags, const void* filter, uint32_t filterSize,
                               ReportRecordList** list, uint32_t* error) = 0;
  // Slot 1: releases a list from QueryReportData; null is allowed.
  virtual void FreeReportData(ReportRecordList* list) = 0;
  // Slot 2: stores one record of `recordType` (kReportTypeServerEvent: a
  // ServerEvent). `value` receives a number the caller need not read.
  virtual bool AddReportDataValues(uint32_t recordType, const void* record, uint32_t* value) = 0;
  // Slot 3: the number of records in `list`.
  virtual uint32_t GetReportRecordCount(const ReportRecordList* list) = 0;
  // Slot 4: the text of field `field` of record `index`, or `defaultText`
  // when the record has no such field, copied into buffer[size] (cut to fit,
  // terminated). False for a bad index or buffer.
  virtual bool GetReportRecordText(const ReportRecordList* list, uint32_t index, const char* field,
                                   const char16_t* defaultText, char16_t* buffer,
                                   uint32_t size) = 0;

 protected:
  // Only FreeReportObject ends an object; no virtual destructor, so the
  // slots above are the whole table.
  ~IReportObject() = default;
};

extern "C" {
using ReportObjectCreateFn = bool (*)(uint32_t version, IReportObject** object);
using ReportObjectFreeFn = bool (*)(uint32_t version, IReportObject* object);
using ReportActingUserFn = bool (*)(const char16_t* userName);
}

// Names of the entry points.
inline constexpr const char* kCreateReportObjectName = "CreateReportObject";
inline constexpr const char* kFreeReportObjectName = "FreeReportObject";
inline constexpr const char* kSetReportActingUserName = "SetReportActingUser";
