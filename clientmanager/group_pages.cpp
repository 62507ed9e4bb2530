// group_pages.cpp: request reading and the follow-up steps shared by the
// group pages of the client manager.
#include "clientmanager/group_pages.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "common/server_event_log.h"
#include "common/text_convert.h"
#include "common/trace.h"
#include "services/commander.h"
#include "services/docwalk.h"

namespace grouppages {

bool RequestDocument::Open(const std::string& text) {
  if (!reader_.SetXML(text)) {
    TRACE_ERROR("SetXML failed");
    return false;
  }
  if (!Root()->children) {
    TRACE_ERROR("Falied to get child node.");
    return false;
  }
  return true;
}

void RequestDocument::ForEachChild(
    const std::function<void(const char* name, const std::string& text)>& read) const {
  for (xmlNodePtr node = Root()->children; node; node = node->next)
    read(reinterpret_cast<const char*>(node->name), NodeText(node));
}

std::string NodeText(xmlNodePtr node) {
  std::string text;
  XmlReader::GetNodeText(node, text);
  return text;
}

int32_t AtoiText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

bool NameIs(const char* name, const char* expected) {
  return name && strcasecmp(name, expected) == 0;
}

void ReadName(const std::string& utf8, char16_t (&name)[kNameChars]) {
  std::u16string wide;
  ConvertUTF8ToWideChar(utf8, wide);
  size_t length = wide.size() < kNameChars - 1 ? wide.size() : kNameChars - 1;
  // Half a pair would be stored as a replacement character.
  if (length < wide.size() && length > 0 && wide[length - 1] >= 0xD800 &&
      wide[length - 1] <= 0xDBFF)
    --length;
  std::fill(std::begin(name), std::end(name), u'\0');
  std::copy_n(wide.begin(), length, name);
}

int AnswerUnreadable() {
  fputs(kFalse, stdout);
  fflush(stdout);
  return 0;
}

void RequestBackup() {
  const uint32_t request = 1;
  uint32_t error = 0;
  if (!CPAgentServerAutobackup(&request, &error))
    TRACE_ERROR("CPAgentServerAutobackup() failed. Error:(%lu).",
                static_cast<unsigned long>(error));
}

void NotifyGroupChange(uint16_t groupId) {
  uint32_t error = 0;
  if (!AgentServerNotifyGroupChange(groupId, &error))
    TRACE_ERROR("AgentServerNotifyGroupChange failed.");
}

}  // namespace grouppages
