// cgi.cpp: parsing the CGI request and running its command.
#include "common/cgi.h"

#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "common/cgi_multipart.h"
#include "common/page_header.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/acting_user.h"
#include "services/audit.h"
#include "services/console_config.h"
#include "services/docwalk.h"
#include "services/hostpaths.h"
#include "services/store/store.h"

namespace {

CCGI* g_current = nullptr;

// The exit status of a request ended by its CPU limit.
constexpr int kExitCpuLimit = 3;

// The end marker is the table's last row.
const CommandRow kBaseCommands[] = {kEndRow};
const CommandTable kBaseTable = {kBaseCommands};

// The configured limit, cut to a sane maximum: a limit in the gigabytes is
// a mistake in the file, and a body that large would not fit in memory.
int64_t MaxRequestBody() {
  return consoleconfig::ClampedInt(consoleconfig::kMaxRequestBody,
                                   consoleconfig::kDefaultMaxRequestBody, 0,
                                   consoleconfig::kMaxMaxRequestBody);
}

size_t MaxRequestParams() {
  return static_cast<size_t>(consoleconfig::ClampedInt(
      consoleconfig::kMaxRequestParams, static_cast<int64_t>(CGIParamList::kDefaultMaxPairs),
      consoleconfig::kMinMaxRequestParams, consoleconfig::kMaxMaxRequestParams));
}

// A request that runs away (a parser's worst case, a loop) must end on its
// own: the kernel signals SIGXCPU at the configured limit, and the process
// then ends at once, without flushing a half-made answer. SIGKILL follows
// two seconds later should that fail. No core file: the process holds the
// payload key and the request's credentials. A program started from a
// request inherits both limits; whoever starts one that may run longer must
// raise them in the child.
void OnCpuLimit(int) {
  _exit(kExitCpuLimit);
}

void LimitCpuTime() {
  const rlim_t seconds = static_cast<rlim_t>(consoleconfig::ClampedInt(
      consoleconfig::kCpuLimit, consoleconfig::kDefaultCpuLimit, 1, consoleconfig::kMaxCpuLimit));
  rlimit limit;
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  const rlim_t hard = limit.rlim_max;
  limit.rlim_cur = seconds;
  limit.rlim_max = seconds + 2;
  if (hard != RLIM_INFINITY && hard < limit.rlim_max) {
    limit.rlim_max = hard;
    if (limit.rlim_cur > hard) limit.rlim_cur = hard;
  }
  signal(SIGXCPU, OnCpuLimit);
  setrlimit(RLIMIT_CPU, &limit);
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

// The session number as DecimalParam reads it, except that a number outside
// 32 bits is no session at all (0): cut to 32 bits it would name another one
// ("4294967297" is not session 1).
int32_t SessionParam(const std::string& text) {
  errno = 0;
  const long long value = strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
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
  // This process answers this one request and ends.
  store::ConfigureForOneRequest();
  LimitCpuTime();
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
  if (const char* remote = source.getEnv("REMOTE_ADDR")) remoteAddr_ = remote;
  if (const char* cookie = source.getEnv("HTTP_COOKIE"))
    sessionSecret_ = docwalk::CookieValue(cookie, docwalk::kSessionCookieName);
  const char* query = source.getEnv("QUERY_STRING");
  params_.SetMaxPairs(MaxRequestParams());
  params_.AppendUrlEncoded(query ? query : "");
  if (params_.Overflowed()) TRACE_WARN("Query string cut at %zu parameters.", MaxRequestParams());
  bodyFrom_ = params_.Pairs().size();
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
    for (const auto& [name, value] : multipart.Fields()) {
      if (!params_.Append(name, value)) {
        TRACE_WARN("Form fields after the first %zu parameters ignored.", MaxRequestParams());
        break;
      }
    }
    return;
  }
  // A length that is not a number or above the limit is treated like a
  // failed allocation: the body is absent and never read.
  const int64_t length = ParseContentLength(contentLength, MaxRequestBody());
  if (length < 0 && contentLength && *contentLength)
    TRACE_WARN("Request body ignored: CONTENT_LENGTH '%.32s' invalid or above the limit.",
               contentLength);
  if (length <= 0 || !source.in) return;
  // A body whose buffer cannot be had is absent like any refused body.
  const size_t size = static_cast<size_t>(length);
  std::unique_ptr<char[]> body(new (std::nothrow) char[size]);
  if (!body) {
    TRACE_WARN("Request body ignored: no memory for %zu bytes.", size);
    return;
  }
  size_t got = 0;
  while (got < size) {
    const size_t n = fread(body.get() + got, 1, size - got, source.in);
    if (n == 0) break;
    got += n;
  }
  if (got < size) return;  // short body: ignored, the query string still counts
  CGIParamList before = params_;
  try {
    params_.AppendUrlEncoded(std::string_view(body.get(), size));
  } catch (const std::bad_alloc&) {
    params_ = std::move(before);
    TRACE_WARN("Request body ignored: no memory to decode %zu bytes.", size);
    return;
  }
  // No page sends that many: the body is refused whole rather than acted
  // on in part.
  if (params_.Overflowed()) {
    params_ = std::move(before);
    TRACE_WARN("Request body ignored: more than %zu parameters.", MaxRequestParams());
  }
}

std::string CCGI::BodyValue(std::string_view name) const {
  const auto& pairs = params_.Pairs();
  for (size_t i = bodyFrom_; i < pairs.size(); ++i)
    if (pairs[i].first == name) return pairs[i].second;
  return {};
}

bool CCGI::LookUpDirectories() {
  return LookUpConsoleDir(consoleDir_, 520) && GetAdmnConConfigDir(consoleConfigDir_, 520);
}

bool CCGI::IsSessionValid(const CommandRow* row) {
  if (row && row->session == SessionRule::kExempt) return true;
  return CheckLoginSession(sessionNumber_, sessionSecret_) != 0;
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
      PrintAnswerHeader("Content-Type: text/xml");
      return;
    case AnswerHeader::kShortXmlLower:
      PrintAnswerHeader("Content-type: text/xml");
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
  sessionNumber_ = SessionParam(params_.GetValue("session"));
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
  // Whatever the command changes is recorded with where it came from.
  audit::SetOrigin(remoteAddr_, commandName_);
  ResponseHTTPHeader(row);
  return row && row->handler ? (this->*(row->handler))() : 0;
}
