// cgi.h: the request object both programs derive from. It turns the CGI
// environment (RFC 3875) and body into decoded parameters, checks the login
// session and dispatches the command named by `req` through the derived
// class's command table.
//
// Each program holds one request object with static storage duration; its
// constructor parses the request before main, and main runs it (cgi_main.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/cgi_params.h"

class CCGI;

// The response header a command's answer takes; each also carries the lines
// every answer has (PrintAnswerHeader, page_header.h).
enum class AnswerHeader : uint8_t {
  kStandard,       // PrintStandardHttpHeader: the XML type
  kShortXml,       // "Content-Type: text/xml"
  kShortXmlLower,  // "Content-type: text/xml" (network lists)
  kDownload,       // UTF-16 attachment with its file name, and the byte-order mark
};

// Whether the command runs only inside a live login session.
enum class SessionRule : uint8_t { kRequired, kExempt };

// The file a download offers: the string-table id of its name, and the
// name used when the table has none.
struct DownloadFile {
  uint32_t nameId;
  const char* defaultName;
};

// One row of a command table: the command name, the derived class's
// handler, the header of its answer (with the file of a download) and its
// session rule. Tables end with the row named "END" (kEndRow); build rows
// with Command().
struct CommandRow {
  const char* name;
  int (CCGI::*handler)();
  AnswerHeader header = AnswerHeader::kStandard;
  DownloadFile download = {0, nullptr};
  SessionRule session = SessionRule::kRequired;
};

template <class Derived>
constexpr CommandRow Command(const char* name, int (Derived::*handler)(),
                             AnswerHeader header = AnswerHeader::kStandard,
                             SessionRule session = SessionRule::kRequired) {
  static_assert(std::is_base_of_v<CCGI, Derived>);
  return {name, static_cast<int (CCGI::*)()>(handler), header, {0, nullptr}, session};
}

template <class Derived>
constexpr CommandRow Command(const char* name, int (Derived::*handler)(), DownloadFile file) {
  static_assert(std::is_base_of_v<CCGI, Derived>);
  return {name, static_cast<int (CCGI::*)()>(handler), AnswerHeader::kDownload, file,
          SessionRule::kRequired};
}

// A command whose header and session rule are decided but whose handler is
// not built yet: it gets its header and an empty body, like a command
// without a row.
constexpr CommandRow PendingCommand(const char* name, AnswerHeader header,
                                    SessionRule session = SessionRule::kRequired) {
  return {name, nullptr, header, {0, nullptr}, session};
}
constexpr CommandRow PendingCommand(const char* name, DownloadFile file) {
  return {name, nullptr, AnswerHeader::kDownload, file, SessionRule::kRequired};
}

inline constexpr CommandRow kEndRow = {"END", nullptr};

struct CommandTable {
  const CommandRow* rows;
};

// Where a request comes from: the process environment and standard input,
// or (tests) a given environment and stream.
struct CgiSource {
  std::function<const char*(const char*)> getEnv;
  FILE* in = nullptr;
  static CgiSource Process();
};

class CCGI {
 public:
  static constexpr size_t kPathChars = 260;

  // Parses the process's request and becomes the current request object,
  // unless one exists already (then it stays empty).
  CCGI();
  // Parses the request of `source` (tests); never becomes current.
  explicit CCGI(const CgiSource& source);
  // Takes a copy of `params` instead of reading a request; never current.
  explicit CCGI(const CGIParamList& params);
  virtual ~CCGI();
  CCGI(const CCGI&) = delete;
  CCGI& operator=(const CCGI&) = delete;

  // The object main runs, or nullptr when the request could not be taken.
  static CCGI* Current();

  // Whether the login session is alive (or the command `row`, null for a
  // command not in the table, is exempt from the check).
  virtual bool IsSessionValid(const CommandRow* row);
  // The time-out reply; the session check failed.
  virtual int PrintTimeoutResponse();
  // The header `row` names; the standard header for a command not in the
  // table (null).
  virtual void ResponseHTTPHeader(const CommandRow* row);
  virtual const CommandTable* GetCommandTable();
  virtual void ReadSessionParameters();
  // Session check, header, then the one handler named by the command. After
  // a passed check the session's user acts for this process (acting_user.h).
  virtual int Run();

  int32_t SessionNumber() const { return sessionNumber_; }
  const std::string& CommandName() const { return commandName_; }
  const CGIParamList& Params() const { return params_; }
  const char16_t* ConsoleDir() const { return consoleDir_; }
  const char16_t* ConsoleConfigDir() const { return consoleConfigDir_; }
  uint32_t UploadSize() const { return uploadSize_; }
  const uint8_t* UploadData() const { return uploadData_.get(); }
  const std::u16string& UploadName() const { return uploadName_; }
  // The address the request came from (REMOTE_ADDR), empty when not given.
  const std::string& RemoteAddress() const { return remoteAddr_; }
  // The value of the first parameter named `name` that came in the POST
  // body (URL-encoded or multipart), never from the query string; empty
  // when none.
  std::string BodyValue(std::string_view name) const;

 protected:
  int32_t sessionNumber_ = 0;
  std::string commandName_;
  char16_t consoleDir_[kPathChars] = {};
  char16_t consoleConfigDir_[kPathChars] = {};
  uint32_t uploadSize_ = 0;
  std::unique_ptr<uint8_t[]> uploadData_;
  std::u16string uploadName_;
  std::string remoteAddr_;
  // The session secret of the request's cookie (docwalk.h), empty when none.
  std::string sessionSecret_;
  CGIParamList params_;
  // Parameters from this index on came from the body.
  size_t bodyFrom_ = 0;

 private:
  // The row of the command, or null: the first row before "END" whose name
  // equals the command exactly. No command can be named "END" in any case.
  const CommandRow* FindCommand();
  // Parses the request; true when the directories were found as well.
  bool ParseRequest(const CgiSource& source);
  bool LookUpDirectories();
  void ReadBody(const CgiSource& source);
};

// Decimal value as the request parameters are read: leading digits count,
// anything else gives 0 ("abc" 0, "12x" 12).
int32_t DecimalParam(const std::string& text);
