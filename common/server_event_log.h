// server_event_log.h: the server event log. Operations that change the
// console (client removal, remote uninstallation, policies, temporary
// access, directory synchronisation) record one event each through the
// report module digest.so in the console root, with a message taken from the
// message table msgcatalog.tsv in the console root. Both are loaded per call
// and released after. A failed event never changes the operation's answer:
// callers trace it and go on.
//
// The caller's pattern:
//   char16_t text[kServerEventMessageChars];
//   uint32_t length = kServerEventMessageChars, error = 0;
//   if (!GetResourceStringByID(3214, text, &length, &error)) { trace; skip the event }
//   ServerEvent event{};
//   event.kind = kServerEventKindConsole;
//   event.time = time(nullptr);
//   FormatEventMessage(text, {policyName, groupName}, event.message);
//   WriteToServerEventLog(&event);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/report_object.h"

// File name of the report module inside the console root.
inline constexpr const char* kDigestModuleFile = "digest.so";

// Message ids of msgcatalog.tsv that the operations use.
inline constexpr uint32_t kMsgTempAccessGranted = 3036;     // tags, see resources/msgcatalog.tsv
inline constexpr uint32_t kMsgRemoteUninstall = 3204;       // %s computer name
inline constexpr uint32_t kMsgClientsRemoved = 3206;        // %s console user
inline constexpr uint32_t kMsgPolicyApplied = 3214;         // %s policy, %s group
inline constexpr uint32_t kMsgDirectorySyncSet = 3222;      // %s group, %s directory, %s user
inline constexpr uint32_t kMsgDirectorySyncRemoved = 3223;  // %s group, %s user

// Hands `event` to the report module: loads <root>digest.so, creates a
// report object, passes the event (type kReportTypeServerEvent), frees the
// object, unloads the module. True when the event was handed over and the
// object released. False, after one error trace line, for a null event, a
// console root that does not fit the 260-character path, a module that
// cannot be loaded or lacks CreateReportObject or FreeReportObject, and
// when the module refuses the event (e.g. the database cannot be reached).
bool WriteToServerEventLog(const ServerEvent* event);

// Reads message `id` of <root>msgcatalog.tsv into buffer, whose size in
// characters *length gives. On true, buffer holds the text (cut to
// *length - 1 characters and terminated) and *length the number of
// characters copied. On false the buffer is left exactly as the caller
// filled it (its fallback text); false for a null buffer or length, a
// length of 0, a table that cannot be loaded (*error = errno), and an id the
// table does not hold or holds as an empty text (*error = ENOENT). `error`
// may be null.
bool GetResourceStringByID(uint32_t id, char16_t* buffer, uint32_t* length, uint32_t* error);

// Fills `out` (kServerEventMessageChars characters) from the message
// `format`: each "%s" takes the next of `args` in order ("" when they run
// out), "%%" is one "%", and any other "%" stays as it is. The result is cut
// to fit and terminated, never splitting a surrogate pair. Catalogue texts
// are editable, so they are never handed to printf as a format. Returns
// false when the text was cut.
bool FormatEventMessage(std::u16string_view format, std::initializer_list<std::u16string_view> args,
                        char16_t (&out)[kServerEventMessageChars]);

// The callers' way to record one console event: loads message `messageId`
// from msgcatalog, fills its "%s" with `args`, stamps kind 1 and the time,
// and writes it. A message that cannot be loaded skips the event (traced
// "GetResourceStringByID failed with Error (%lu)."); a failed write is
// traced. Returns whether the event was written; callers never change
// their answer on it.
bool WriteConsoleEvent(uint32_t messageId, std::initializer_list<std::u16string_view> args);
