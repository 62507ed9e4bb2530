// page_answer.h: the one way a handler writes its answer body. Three kinds
// of answer, each escaping what it is given for the place it goes:
//
//   XmlAnswer       XML documents: text is page-escaped (EscapePageText),
//                   so it fits element text and attribute values alike;
//   ListAnswer      script-array lists: an item is quoted and list-escaped
//                   (EscapeListText), so no text can end its quotes or the
//                   page's script;
//   DownloadAnswer  UTF-16 tab-separated rows (download_answer.h).
//
// Texts of this program's own (markup, brackets, fixed replies) are
// FixedText: its constructor is consteval, so only a constant expression (a
// literal) can become one, and a stored or requested text cannot be written
// unescaped by mistake: it does not compile. Any other text is escaped:
// UTF-16 as it is, UTF-8 through Utf8(...).
//
// A handler answers a failure through the answer it writes (False,
// FalseOrUnreachable, Empty, EmptyOrUnreachable), which traces the reason
// with the handler's name and line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace pagekit {

// A text of the program's own, written as it stands.
class FixedText {
 public:
  consteval FixedText(const char* text) : text_(text) {}
  const char* text() const { return text_; }

 private:
  const char* text_;
};

// A UTF-8 text from outside the program, escaped where it is written. A
// fixed-size field is read up to its first NUL, never past its end.
struct Utf8 {
  explicit Utf8(std::string_view t) : text(t) {}
  template <size_t N>
  explicit Utf8(const char (&field)[N]) : text(field, strnlen(field, N)) {}
  std::string_view text;
};

// A UTF-8 text from outside the program for the documents and lists whose
// pages read the entity table of EscapeXmlText: & < > " ' and the percent
// sign become &amp; &lt; &gt; &quot; &apos; &#37;. In a document a
// character XML does not allow becomes U+FFFD, as with Utf8; in a list
// item the entity form is list-escaped too, so a backslash or a line break
// cannot end the item's quotes.
struct EntityText {
  explicit EntityText(std::string_view t) : text(t) {}
  template <size_t N>
  explicit EntityText(const char (&field)[N]) : text(field, strnlen(field, N)) {}
  std::string_view text;
};

// Integral types written as decimal numbers; character types are texts.
template <typename T>
concept Number = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                 !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t>;

// The generic replies of the pages.
inline constexpr const char* kXmlDeclaration = "<?xml version='1.0' encoding='utf-8'?>";
inline constexpr const char* kTrueReply = "<Response>TRUE</Response>";
inline constexpr const char* kFalseReply = "<Response>FALSE</Response>";
inline constexpr const char* kUnreachableReply =
    "<Response>RPT_ERROR_COULD_NOT_CONNECT_TO_DB</Response>";
// The client lists with no rows.
inline constexpr const char* kEmptyList = "[[],[],[],[]]";

// When the bytes reach standard output: as they come (handed over every
// 64 KB and when the answer goes, so a long answer takes constant memory),
// or whole at Flush() and not at all without it, so that a failure found
// late can still answer with its own reply instead. kWholeThenStream is
// whole up to 1 MiB and streamed beyond it: a list of any size in bounded
// memory, whose late failure gets its own reply unless the first MiB has
// gone (the answer then ends cut, which no page reads as a list).
enum class Delivery { kStream, kWhole, kWholeThenStream };

// Traces an answered failure at the handler that answered it.
void TraceAnswerFailure(const char* why, uint32_t error, bool withError,
                        const std::source_location& where);

// The bytes of an answer and their way to the output.
class AnswerBytes {
 public:
  AnswerBytes(const AnswerBytes&) = delete;
  AnswerBytes& operator=(const AnswerBytes&) = delete;

  // Hands what is buffered to the output and flushes it.
  void Flush();
  // Drops what has not been handed over yet.
  void Discard() { bytes_.clear(); }
  // True once bytes went to the output before Flush() (a streamed answer,
  // or one held whole up to its limit that outgrew it).
  bool HandedOver() const { return handedOver_; }

 protected:
  AnswerBytes(Delivery delivery, FILE* out) : delivery_(delivery), out_(out) {}
  // A streamed answer hands over what is left; an unflushed whole one is
  // dropped.
  ~AnswerBytes();
  void Put(std::string_view bytes);
  void Put(char c) { bytes_ += c; }
  void PutDecimal(int64_t value);
  void PutDecimal(uint64_t value);
  void MaybeHandOver();
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
  Delivery delivery_;
  FILE* out_;
  bool handedOver_ = false;
};

class XmlAnswer : public AnswerBytes {
 public:
  explicit XmlAnswer(Delivery delivery = Delivery::kStream, FILE* out = stdout)
      : AnswerBytes(delivery, out) {}

  // "<?xml version='1.0' encoding='utf-8'?>"
  XmlAnswer& Declaration() { return *this << kXmlDeclaration; }

  XmlAnswer& operator<<(FixedText text);
  XmlAnswer& operator<<(std::u16string_view text);
  XmlAnswer& operator<<(Utf8 text);
  XmlAnswer& operator<<(EntityText text);
  template <size_t N>
  XmlAnswer& operator<<(const char16_t (&field)[N]) {
    return *this << FieldView(field, N);
  }
  template <Number T>
  XmlAnswer& operator<<(T value) {
    if constexpr (std::is_signed_v<T>)
      PutDecimal(static_cast<int64_t>(value));
    else
      PutDecimal(static_cast<uint64_t>(value));
    MaybeHandOver();
    return *this;
  }

  // "<name>" value "</name>", the value escaped like any other.
  template <typename T>
  XmlAnswer& Element(FixedText name, const T& value) {
    OpenTag(name);
    *this << value;
    CloseTag(name);
    return *this;
  }

  // "<Response>TRUE</Response>"; the handler's result 1.
  int True();
  // Traces `why` and answers "<Response>FALSE</Response>"; 0.
  int False(const char* why, std::source_location where = std::source_location::current());
  // The same, tracing the service error too.
  int False(uint32_t error, const char* why,
            std::source_location where = std::source_location::current());
  // Traces `why` with the service error and answers the database-unreachable
  // reply for error 3, FALSE for any other; 0.
  int FalseOrUnreachable(uint32_t error, const char* why,
                         std::source_location where = std::source_location::current());

 private:
  static std::u16string_view FieldView(const char16_t* field, size_t size);
  void OpenTag(FixedText name);
  void CloseTag(FixedText name);
};

class ListAnswer : public AnswerBytes {
 public:
  // An item longer than this after escaping is cut at a whole character
  // (the pages' 260-byte item buffer); kUnbounded keeps it whole.
  static constexpr size_t kItemBytes = 259;
  static constexpr size_t kUnbounded = SIZE_MAX;

  explicit ListAnswer(Delivery delivery = Delivery::kStream, size_t itemBytes = kItemBytes,
                      FILE* out = stdout)
      : AnswerBytes(delivery, out), itemBytes_(itemBytes) {}

  // Brackets and commas.
  ListAnswer& operator<<(FixedText text);
  // One quoted item: "'" + the escaped text + "'".
  ListAnswer& Item(std::u16string_view text);
  ListAnswer& Item(Utf8 text);
  // One quoted item in the entity form; never cut (an entity stays whole).
  ListAnswer& Item(EntityText text);
  template <size_t N>
  ListAnswer& Item(const char16_t (&field)[N]) {
    return Item(FieldView(field, N));
  }
  template <Number T>
  ListAnswer& Item(T value) {
    Put('\'');
    if constexpr (std::is_signed_v<T>)
      PutDecimal(static_cast<int64_t>(value));
    else
      PutDecimal(static_cast<uint64_t>(value));
    Put('\'');
    return *this;
  }

  // Traces `why` and answers the list with no rows ("[[],[],[],[]]"); 0.
  int Empty(const char* why, std::source_location where = std::source_location::current());
  // The database-unreachable reply for error 3, the empty list for any
  // other; traced; 0.
  int EmptyOrUnreachable(uint32_t error, const char* why,
                         std::source_location where = std::source_location::current());

 private:
  static std::u16string_view FieldView(const char16_t* field, size_t size);
  size_t itemBytes_;
};

}  // namespace pagekit
