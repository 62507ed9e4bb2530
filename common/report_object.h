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
// The module stores what it is given in the console database, and reads the
// virus incidents stored there (virus_incidents), through the
// host process's own SQLite (it links none of its own: two SQLite copies in
// one process would break each other's file locks).
#pragma once

#include <cstddef>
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

// The report kind of a virus-incident query (the filter's first field).
inline constexpr uint32_t kReportKindVirusIncidents = 6;

// QueryReportData's flags: eight values. Index 5 repeats the report kind;
// index 7 is the most records wanted (0: all). The others are reserved and
// passed as the client status page passes them: {1, 0, 0, 0, 0, 6, 0, 1}.
inline constexpr uint32_t kReportQueryFlagCount = 8;
inline constexpr uint32_t kReportQueryKindFlag = 5;
inline constexpr uint32_t kReportQueryLimitFlag = 7;

// QueryReportData's *error when the console database cannot be opened or
// read; kReportErrBadQuery for a filter or flags the module does not serve.
inline constexpr uint32_t kReportErrBadQuery = 2;
inline constexpr uint32_t kReportErrDatabaseUnreachable = 19;

// Characters of a client GUID in the filter, terminator included.
inline constexpr uint32_t kReportFilterGuidChars = 260;

#pragma pack(push, 1)
// The filter record of QueryReportData, zeroed before use. A virus-incident
// query names the client whose incidents are wanted, newest first.
struct ReportFilter {
  uint32_t reportKind;  // kReportKindVirusIncidents
  uint8_t reserved4[1042];
  char16_t clientGuid[kReportFilterGuidChars];  // NUL-terminated UTF-16
  uint8_t reserved1566[1698];
};
#pragma pack(pop)
static_assert(offsetof(ReportFilter, reportKind) == 0);
static_assert(offsetof(ReportFilter, clientGuid) == 1046);
static_assert(sizeof(ReportFilter) == 3264);

// Fields of a virus-incident record (GetReportRecordText).
// The incident time as a displayable local date and time followed by the
// stored seconds since 1970 UTC in parentheses: "2024-05-01 09:30:00(1714555800)".
// A page shows the part before "(".
inline constexpr const char* kReportFieldIncidentDate = "incident_date_in_seconds";
inline constexpr const char* kReportFieldVirusName = "virus_name";

// An opaque list of stored report records handed out by QueryReportData and
// released by FreeReportData.
struct ReportRecordList;

// The report object. Its operations are called in one thread, between
// CreateReportObject and FreeReportObject; no operation throws.
class IReportObject {
 public:
  // Slot 0: the stored records matching `flags` (kReportQueryFlagCount
  // values) and `filter` (a ReportFilter of `filterSize` bytes whose first
  // field says which report is meant). False with *error set when they
  // cannot be read (kReportErrDatabaseUnreachable: the database cannot be
  // opened or read; kReportErrBadQuery: a report kind, filter size or flags
  // the module does not serve); *list is then null. True with a possibly
  // empty list otherwise.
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
