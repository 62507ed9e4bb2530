// cgi.cpp: parsing the CGI request and running its command.
#include "common/cgi.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "common/cgi_multipart.h"
#include "common/page_header.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"

namespace {

CCGI* g_current = nullptr;

// The end marker is the table's last row.
const CommandRow kBaseCommands[] = {kEndRow};
const CommandTable kBaseTable = {kBaseCommands};

int64_t MaxRequestBody() {
  return consoleconfig::Int(consoleconfig::kMaxRequestBody, consoleconfig::kDefaultMaxRequestBody);
}

}  // namespace

int32_t DecimalParam(const std::string& text) {
  return static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
}

CgiSource CgiSource::Process() {
  return {[](const char* name) { return getenv(name); }, stdin};
}

CCGI::CCGI() {
  if (g_current) return;
  if (ParseRequest(CgiSource::Process())) g_current = this;
}

CCGI::CCGI(const CgiSource& source) {
  ParseRequest(source);
}

CCGI::CCGI(const CGIParamList& params) : params_(params) {
  commandName_ = params_.GetValue("req");
  LookUpDirectories();
}

CCGI::~CCGI() {
  if (g_current == this) g_current = nullptr;
}

CCGI* CCGI::Current() {
  return g_current;
}

bool CCGI::ParseRequest(const CgiSource& source) {
  InitHostPaths();
  const char* method = source.getEnv("REQUEST_METHOD");
  if (!method) return false;
  const char* query = source.getEnv("QUERY_STRING");
  params_.AppendUrlEncoded(query ? query : "");
  if (strcasecmp(method, "POST") == 0) ReadBody(source);
  commandName_ = params_.GetValue("req");
  return LookUpDirectories();
}

void CCGI::ReadBody(const CgiSource& source) {
  const char* contentType = source.getEnv("CONTENT_TYPE");
  const char* contentLength = source.getEnv("CONTENT_LENGTH");
  if (contentType && strstr(contentType, "multipart/form-data")) {
    CCGIMultipart multipart(contentLength, source.in, MaxRequestBody());
    std::string fileName;
    // What was taken before a failure is used all the same.
    if (!multipart.Parse(fileName, uploadData_, uploadSize_) && multipart.HasBody())
      TRACE_WARN("Multipart body not fully parsed.");
    if (uploadData_) {
      uploadName_ = platform::Utf8ToUtf16(fileName);
      // The parser's count includes the CR before the next boundary.
      if (uploadSize_ > 0) --uploadSize_;
    }
    for (const auto& [name, value] : multipart.Fields()) params_.Append(name, value);
    return;
  }
  // A length that is not a number or above the limit is treated like a
  // failed allocation: the body is absent and never read.
  const int64_t length = ParseContentLength(contentLength, MaxRequestBody());
  if (length < 0 && contentLength && *contentLength)
    TRACE_WARN("Request body ignored: CONTENT_LENGTH '%.32s' invalid or above the limit.",
               contentLength);
  if (length <= 0 || !source.in) return;
  std::string body(static_cast<size_t>(length), '\0');
  size_t got = 0;
  while (got < body.size()) {
    const size_t n = fread(body.data() + got, 1, body.size() - got, source.in);
    if (n == 0) break;
    got += n;
  }
  if (got < body.size()) return;  // short body: ignored, the query string still counts
  params_.AppendUrlEncoded(body);
}

bool CCGI::LookUpDirectories() {
  return LookUpConsoleDir(consoleDir_, 520) && GetAdmnConConfigDir(consoleConfigDir_, 520);
}

bool CCGI::IsSessionValid(const CommandRow* row) {
  if (row && row->session == SessionRule::kExempt) return true;
  return CheckLoginSession(sessionNumber_) != 0;
}

int CCGI::PrintTimeoutResponse() {
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response>Timeout</Response>", stdout);
  return 1;
}

void CCGI::ResponseHTTPHeader(const CommandRow* row) {
  switch (row ? row->header : AnswerHeader::kStandard) {
    case AnswerHeader::kStandard:
      PrintStandardHttpHeader();
      return;
    case AnswerHeader::kShortXml:
      fputs("Content-Type: text/xml\n\n", stdout);
      return;
    case AnswerHeader::kShortXmlLower:
      fputs("Content-type: text/xml\n\n", stdout);
      return;
    case AnswerHeader::kDownload:
      PrintDownloadHeader(row->download.nameId, row->download.defaultName);
      return;
  }
}

const CommandTable* CCGI::GetCommandTable() {
  return &kBaseTable;
}

void CCGI::ReadSessionParameters() {
  sessionNumber_ = DecimalParam(params_.GetValue("session"));
}

const CommandRow* CCGI::FindCommand() {
  const CommandTable* table = GetCommandTable();
  if (!table) return nullptr;
  // The end test comes first, so no command can be named "END" in any case.
  for (const CommandRow* row = table->rows; row->name; ++row) {
    if (strcasecmp(row->name, "END") == 0) return nullptr;
    if (commandName_ == row->name) return row;
  }
  return nullptr;
}

int CCGI::Run() {
  ReadSessionParameters();
  const CommandRow* row = FindCommand();
  if (!IsSessionValid(row)) {
    PrintStandardHttpHeader();
    return PrintTimeoutResponse();
  }
  if (!(row && row->session == SessionRule::kExempt)) actinguser::SetSession(sessionNumber_);
  ResponseHTTPHeader(row);
  return row && row->handler ? (this->*(row->handler))() : 0;
}
