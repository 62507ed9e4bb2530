// group_pages.h: the steps that follow a change on the group pages
// (groups.cpp, policies.cpp, directory_import.cpp): the agent notification
// and the configuration backup. Request reading and answers are the page
// kit's (common/request_document.h, common/page_answer.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace grouppages {

// The UTF-16 name buffer of the pages: 259 characters and the terminator.
inline constexpr size_t kNameChars = 260;

// Requests a configuration backup after a change; a failure is traced only.
void RequestBackup();

// Tells the agents that a group changed; a failure is traced only.
void NotifyGroupChange(uint16_t groupId);

}  // namespace grouppages
