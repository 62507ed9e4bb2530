// page_answer.cpp: the answer writers and their failure replies.
#include "common/page_answer.h"

#include <array>
#include <charconv>
#include <vector>

#include "common/text_convert.h"
#include "common/trace.h"
#include "platform/utf16.h"
#include "services/docwalk.h"
#include "services/service_errors.h"

namespace pagekit {
namespace {

constexpr size_t kHandOverBytes = 64 * 1024;
// What a kWholeThenStream answer holds before it starts streaming.
constexpr size_t kWholeBytes = 1024 * 1024;

// "int CHubDeskCgi::CreateGrp()" -> "CreateGrp": the name a trace line
// carries, as the TRACE macros give it.
std::string_view BareFunctionName(std::string_view signature) {
  const size_t paren = signature.find('(');
  if (paren != std::string_view::npos) signature = signature.substr(0, paren);
  const size_t start = signature.find_last_of(": ");
  return start == std::string_view::npos ? signature : signature.substr(start + 1);
}

// Plain ASCII that neither escaper changes: the common case of lists of
// many thousand rows takes no conversion. A table, as this runs for every
// character of every item.
constexpr auto kPlainListChars = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '\\' && c != '\'' && c != '"' && c != '<';
  return plain;
}();

bool IsPlainListChar(char16_t c) {
  return c < 0x80 && kPlainListChars[c];
}

}  // namespace

void TraceAnswerFailure(const char* why, uint32_t error, bool withError,
                        const std::source_location& where) {
  if (!tracer::Enabled(tracer::kError)) return;
  const std::string function(BareFunctionName(where.function_name()));
  if (withError)
    WriteTrace(tracer::kError, g_traceModule, function.c_str(), where.file_name(),
               static_cast<int>(where.line()), "%s Error(%lu): %s.", why,
               static_cast<unsigned long>(error), ServiceErrorText(error));
  else
    WriteTrace(tracer::kError, g_traceModule, function.c_str(), where.file_name(),
               static_cast<int>(where.line()), "%s", why);
}

// ---------------------------------------------------------------------------

AnswerBytes::~AnswerBytes() {
  if (delivery_ == Delivery::kStream && !bytes_.empty())
    fwrite(bytes_.data(), 1, bytes_.size(), out_);
}

void AnswerBytes::Flush() {
  if (!bytes_.empty()) fwrite(bytes_.data(), 1, bytes_.size(), out_);
  bytes_.clear();
  fflush(out_);
}

void AnswerBytes::Put(std::string_view bytes) {
  bytes_ += bytes;
}

void AnswerBytes::PutDecimal(int64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  bytes_.append(text, end);
}

void AnswerBytes::PutDecimal(uint64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  bytes_.append(text, end);
}

void AnswerBytes::MaybeHandOver() {
  if (delivery_ == Delivery::kWholeThenStream && bytes_.size() >= kWholeBytes)
    delivery_ = Delivery::kStream;
  if (delivery_ != Delivery::kStream || bytes_.size() < kHandOverBytes) return;
  fwrite(bytes_.data(), 1, bytes_.size(), out_);
  bytes_.clear();
  handedOver_ = true;
}

// ---------------------------------------------------------------------------

std::u16string_view XmlAnswer::FieldView(const char16_t* field, size_t size) {
  return platform::U16View(field, size);
}

XmlAnswer& XmlAnswer::operator<<(FixedText text) {
  Put(text.text());
  MaybeHandOver();
  return *this;
}

XmlAnswer& XmlAnswer::operator<<(std::u16string_view text) {
  Put(platform::Utf16ToUtf8(docwalk::EscapePage(text)));
  MaybeHandOver();
  return *this;
}

XmlAnswer& XmlAnswer::operator<<(Utf8 text) {
  return *this << std::u16string_view(platform::Utf8ToUtf16(text.text));
}

XmlAnswer& XmlAnswer::operator<<(EntityText text) {
  // The page escaping writes every entity of the table but the percent sign.
  for (const char c :
       platform::Utf16ToUtf8(docwalk::EscapePage(platform::Utf8ToUtf16(text.text)))) {
    if (c == '%')
      Put("&#37;");
    else
      Put(c);
  }
  MaybeHandOver();
  return *this;
}

void XmlAnswer::OpenTag(FixedText name) {
  Put('<');
  Put(name.text());
  Put('>');
}

void XmlAnswer::CloseTag(FixedText name) {
  Put("</");
  Put(name.text());
  Put('>');
  MaybeHandOver();
}

int XmlAnswer::True() {
  *this << kTrueReply;
  return 1;
}

int XmlAnswer::False(const char* why, std::source_location where) {
  TraceAnswerFailure(why, 0, /*withError=*/false, where);
  *this << kFalseReply;
  return 0;
}

int XmlAnswer::False(uint32_t error, const char* why, std::source_location where) {
  TraceAnswerFailure(why, error, /*withError=*/true, where);
  *this << kFalseReply;
  return 0;
}

int XmlAnswer::FalseOrUnreachable(uint32_t error, const char* why, std::source_location where) {
  TraceAnswerFailure(why, error, /*withError=*/true, where);
  if (error == service::kErrUnreachable)
    *this << kUnreachableReply;
  else
    *this << kFalseReply;
  return 0;
}

// ---------------------------------------------------------------------------

std::u16string_view ListAnswer::FieldView(const char16_t* field, size_t size) {
  return platform::U16View(field, size);
}

ListAnswer& ListAnswer::operator<<(FixedText text) {
  Put(text.text());
  MaybeHandOver();
  return *this;
}

ListAnswer& ListAnswer::Item(std::u16string_view text) {
  Put('\'');
  bool plain = text.size() <= itemBytes_;
  for (const char16_t c : text) plain = plain && IsPlainListChar(c);
  if (plain) {
    std::string& bytes = Bytes();
    const size_t at = bytes.size();
    bytes.resize(at + text.size());
    for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<char>(text[i]);
  } else if (itemBytes_ == kUnbounded) {
    Put(docwalk::EscapeList(text));
  } else {
    const std::u16string terminated(text);
    std::vector<char> escaped(itemBytes_ + 1);
    EscapeListText(terminated.c_str(), escaped.data(), static_cast<uint32_t>(escaped.size()));
    Put(escaped.data());
  }
  Put('\'');
  MaybeHandOver();
  return *this;
}

ListAnswer& ListAnswer::Item(Utf8 text) {
  // Copied and checked in one pass; taken back for the escaper when a
  // character needs it.
  const std::string_view in = text.text;
  if (in.size() <= itemBytes_) {
    std::string& bytes = Bytes();
    const size_t mark = bytes.size();
    bytes.resize(mark + in.size() + 2);
    char* out = bytes.data() + mark;
    *out++ = '\'';
    bool plain = true;
    for (const char c : in) {
      plain &= kPlainListChars[static_cast<unsigned char>(c)];
      *out++ = c;
    }
    *out = '\'';
    if (plain) {
      MaybeHandOver();
      return *this;
    }
    bytes.resize(mark);
  }
  return Item(std::u16string_view(platform::Utf8ToUtf16(in)));
}

ListAnswer& ListAnswer::Item(EntityText text) {
  // The entities hold no quote and no '<'; the list escaping then writes a
  // backslash, CR, LF, U+2028 and U+2029 as \\ \r \n \u2028 \u2029.
  Put('\'');
  Put(docwalk::EscapeList(platform::Utf8ToUtf16(EscapeXmlText(text.text))));
  Put('\'');
  MaybeHandOver();
  return *this;
}

int ListAnswer::Empty(const char* why, std::source_location where) {
  TraceAnswerFailure(why, 0, /*withError=*/false, where);
  Discard();
  *this << kEmptyList;
  return 0;
}

int ListAnswer::EmptyOrUnreachable(uint32_t error, const char* why, std::source_location where) {
  TraceAnswerFailure(why, error, /*withError=*/true, where);
  Discard();
  if (error == service::kErrUnreachable)
    Put(kUnreachableReply);
  else
    Put(kEmptyList);
  return 0;
}

}  // namespace pagekit
