// datetime_picture.cpp: the picture interpreter and the per-locale names and
// pictures it takes from ICU, built once per locale and kept for the process.
#include "platform/datetime_picture.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// What one locale contributes. Months in the format context are the forms
// used beside a day number (genitive in some languages), the stand-alone
// forms are used when the picture has no day number, as Windows does.
struct LocaleData {
  std::u16string months[12];
  std::u16string standaloneMonths[12];
  std::u16string shortMonths[12];
  std::u16string standaloneShortMonths[12];
  std::u16string days[7];  // Sunday first
  std::u16string shortDays[7];
  std::u16string am, pm;
  std::u16string longDate, shortDate, time;
};

std::u16string ToU16(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

bool CopyNames(const icu::UnicodeString* names, int32_t count, int32_t first, std::u16string* out,
               int32_t n) {
  if (!names || count < first + n) return false;
  for (int32_t i = 0; i < n; ++i) out[i] = ToU16(names[first + i]);
  return true;
}

bool PatternOf(icu::DateFormat* format, std::u16string& picture) {
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
  if (!simple) return false;
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  picture = IcuPatternToPicture(ToU16(pattern));
  return !picture.empty();
}

std::unique_ptr<LocaleData> BuildLocale(uint32_t lcid) {
  if (lcid == 0) return nullptr;  // ICU maps 0 to its root locale; Windows knows no such LCID
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return nullptr;
  // Calendar times are Gregorian whatever the locale's own calendar is.
  const icu::Locale locale((std::string(name) + "@calendar=gregorian").c_str());
  if (locale.isBogus()) return nullptr;

  auto data = std::make_unique<LocaleData>();
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return nullptr;
  using Symbols = icu::DateFormatSymbols;
  int32_t count = 0;
  const icu::UnicodeString* names = symbols.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
  if (!CopyNames(names, count, 0, data->months, 12)) return nullptr;
  names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
  if (!CopyNames(names, count, 0, data->standaloneMonths, 12)) return nullptr;
  names = symbols.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  if (!CopyNames(names, count, 0, data->shortMonths, 12)) return nullptr;
  names = symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  if (!CopyNames(names, count, 0, data->standaloneShortMonths, 12)) return nullptr;
  // ICU's weekday arrays start at index 1 (UCAL_SUNDAY).
  names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
  if (!CopyNames(names, count, 1, data->days, 7)) return nullptr;
  names = symbols.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  if (!CopyNames(names, count, 1, data->shortDays, 7)) return nullptr;
  names = symbols.getAmPmStrings(count);
  if (!names || count < 2) return nullptr;
  data->am = ToU16(names[0]);
  data->pm = ToU16(names[1]);

  std::unique_ptr<icu::DateFormat> full(
      icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  std::unique_ptr<icu::DateFormat> brief(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> time(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (!PatternOf(full.get(), data->longDate) || !PatternOf(brief.get(), data->shortDate) ||
      !PatternOf(time.get(), data->time))
    return nullptr;
  return data;
}

// Null for an LCID that ICU does not know. Each locale is built once per
// process, a failure included; entries are never removed, so the pointer
// stays valid.
const LocaleData* FindLocale(uint32_t lcid) {
  static std::mutex mutex;
  static std::unordered_map<uint32_t, std::unique_ptr<LocaleData>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(lcid);
  if (it == cache.end()) it = cache.emplace(lcid, BuildLocale(lcid)).first;
  return it->second.get();
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// One piece of a picture: a run of `count` equal picture letters, or (letter
// 0) literal text.
struct Piece {
  char16_t letter = 0;
  size_t count = 0;
  std::u16string text;
};

enum class PictureKind { kDate, kTime };

bool IsPictureLetter(char16_t c, PictureKind kind) {
  if (kind == PictureKind::kDate) return c == u'd' || c == u'M' || c == u'y';
  return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't';
}

void AppendLiteral(std::vector<Piece>& pieces, char16_t c) {
  if (pieces.empty() || pieces.back().letter != 0) pieces.emplace_back();
  pieces.back().text.push_back(c);
}

// Reads quoted text starting at the quote at `i` into literal pieces and
// returns the index after it. Pictures and ICU patterns quote alike: text
// between quotes is literal, '' is one quote (inside quotes or out), an
// unclosed quote runs to the end.
size_t SplitQuoted(std::u16string_view text, size_t i, std::vector<Piece>& pieces) {
  if (i + 1 < text.size() && text[i + 1] == u'\'') {
    AppendLiteral(pieces, u'\'');
    return i + 2;
  }
  for (++i; i < text.size(); ++i) {
    if (text[i] != u'\'') {
      AppendLiteral(pieces, text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == u'\'') {
      AppendLiteral(pieces, u'\'');
      ++i;
    } else {
      return i + 1;
    }
  }
  return i;
}

// Splits a Windows picture into letter runs and literal text.
std::vector<Piece> SplitPicture(std::u16string_view picture, PictureKind kind) {
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      i = SplitQuoted(picture, i, pieces);
      continue;
    }
    if (!IsPictureLetter(c, kind)) {
      AppendLiteral(pieces, c);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < picture.size() && picture[end] == c) ++end;
    pieces.push_back(Piece{c, end - i, {}});
    i = end;
  }
  return pieces;
}

// The split of the picture last used of each kind. A list formats the same
// one or two pictures on every row, and splitting them again each time was
// most of what a date cost.
const std::vector<Piece>& SplitPictureOnce(std::u16string_view picture, PictureKind kind) {
  struct Split {
    bool made = false;
    std::u16string picture;
    std::vector<Piece> pieces;
  };
  thread_local Split last[2];
  Split& split = last[kind == PictureKind::kDate ? 0 : 1];
  if (!split.made || split.picture != picture) {
    split.pieces = SplitPicture(picture, kind);
    split.picture.assign(picture);
    split.made = true;
  }
  return split.pieces;
}

void AppendNumber(std::u16string& out, unsigned value, size_t minDigits) {
  char16_t digits[12];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < minDigits) digits[n++] = u'0';
  while (n > 0) out.push_back(digits[--n]);
}

bool IsLeapYear(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday (Sakamoto's method, proleptic Gregorian).
unsigned DayOfWeek(unsigned year, unsigned month, unsigned day) {
  static constexpr unsigned kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

void FormatDatePiece(const LocaleData& locale, const SYSTEMTIME& t, const Piece& p,
                     bool besideDayNumber, std::u16string& out) {
  switch (p.letter) {
    case u'd':
      if (p.count <= 2) {
        AppendNumber(out, t.wDay, p.count);
      } else {
        const unsigned weekday = DayOfWeek(t.wYear, t.wMonth, t.wDay);
        out += p.count == 3 ? locale.shortDays[weekday] : locale.days[weekday];
      }
      break;
    case u'M':
      if (p.count <= 2) {
        AppendNumber(out, t.wMonth, p.count);
      } else if (p.count == 3) {
        out += (besideDayNumber ? locale.shortMonths : locale.standaloneShortMonths)[t.wMonth - 1];
      } else {
        out += (besideDayNumber ? locale.months : locale.standaloneMonths)[t.wMonth - 1];
      }
      break;
    case u'y':
      // "y" is the year within its century without a leading zero, "yy" with
      // one; three letters or more give the whole year.
      if (p.count <= 2) {
        AppendNumber(out, t.wYear % 100, p.count);
      } else {
        AppendNumber(out, t.wYear, 1);
      }
      break;
  }
}

void FormatTimePiece(const LocaleData& locale, const SYSTEMTIME& t, const Piece& p,
                     std::u16string& out) {
  const size_t digits = p.count >= 2 ? 2 : 1;
  switch (p.letter) {
    case u'h':
      AppendNumber(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, digits);
      break;
    case u'H':
      AppendNumber(out, t.wHour, digits);
      break;
    case u'm':
      AppendNumber(out, t.wMinute, digits);
      break;
    case u's':
      AppendNumber(out, t.wSecond, digits);
      break;
    case u't': {
      const std::u16string& marker = t.wHour < 12 ? locale.am : locale.pm;
      out += p.count == 1 ? marker.substr(0, 1) : marker;
      break;
    }
  }
}

// The Windows picture letters for one ICU field, or empty when the field has
// none and is dropped.
std::u16string PictureForField(char16_t letter, size_t count) {
  const auto upTo2 = [count](const char16_t* one, const char16_t* two) {
    return std::u16string(count >= 2 ? two : one);
  };
  switch (letter) {
    case u'E':
      return count == 4 ? u"dddd" : u"ddd";
    case u'e':
    case u'c':  // one or two letters are the weekday's number
      return count < 3 ? u"" : count == 4 ? u"dddd" : u"ddd";
    case u'd':
      return upTo2(u"d", u"dd");
    case u'M':
    case u'L':
      return count == 1 ? u"M" : count == 2 ? u"MM" : count == 4 ? u"MMMM" : u"MMM";
    case u'y':
    case u'Y':
    case u'u':
    case u'r':
      return count == 2 ? u"yy" : u"yyyy";
    case u'h':
    case u'K':
      return upTo2(u"h", u"hh");
    case u'H':
    case u'k':
      return upTo2(u"H", u"HH");
    case u'm':
      return upTo2(u"m", u"mm");
    case u's':
      return upTo2(u"s", u"ss");
    case u'a':
    case u'b':
    case u'B':
      return u"tt";
    default:
      return u"";
  }
}

}  // namespace

std::u16string IcuPatternToPicture(std::u16string_view pattern) {
  // Pieces: letter 0 is literal text; letter 1 marks a dropped field.
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      i = SplitQuoted(pattern, i, pieces);
      continue;
    }
    if (!IsAsciiLetter(c)) {
      AppendLiteral(pieces, c == u'\u202F' ? u' ' : c);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < pattern.size() && pattern[end] == c) ++end;
    std::u16string letters = PictureForField(c, end - i);
    pieces.push_back(letters.empty() ? Piece{1, 0, {}} : Piece{c, end - i, std::move(letters)});
    i = end;
  }

  // Drop the fields, and with each the separator only it used: the text
  // between it and the picture's start or end, or the second of two
  // separators that it stood between.
  std::vector<const Piece*> kept;
  bool afterDrop = false;
  for (const Piece& p : pieces) {
    if (p.letter == 1) {
      afterDrop = true;
      continue;
    }
    if (p.letter == 0 && afterDrop && (kept.empty() || kept.back()->letter == 0)) continue;
    kept.push_back(&p);
    afterDrop = false;
  }
  if (afterDrop && !kept.empty() && kept.back()->letter == 0) kept.pop_back();

  std::u16string picture;
  for (const Piece* p : kept) {
    if (p->letter != 0) {
      picture += p->text;
      continue;
    }
    bool hasLetter = false;
    for (char16_t c : p->text) hasLetter = hasLetter || IsAsciiLetter(c);
    if (hasLetter) picture.push_back(u'\'');
    for (char16_t c : p->text) {
      picture.push_back(c);
      if (c == u'\'') picture.push_back(u'\'');
    }
    if (hasLetter) picture.push_back(u'\'');
  }
  return picture;
}

bool GetLocalePicture(uint32_t lcid, uint32_t item, std::u16string& out) {
  out.clear();
  const LocaleData* locale = FindLocale(lcid);
  if (!locale) return false;
  switch (item) {
    case kLocaleLongDate:
      out = locale->longDate;
      return true;
    case kLocaleShortDate:
      out = locale->shortDate;
      return true;
    case kLocaleTimeFormat:
      out = locale->time;
      return true;
    default:
      return false;
  }
}

bool FormatDatePicture(uint32_t lcid, const SYSTEMTIME& time, std::u16string_view picture,
                       std::u16string& out) {
  out.clear();
  if (time.wYear < 1601 || time.wYear > 30827 || time.wMonth < 1 || time.wMonth > 12 ||
      time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth))
    return false;
  const LocaleData* locale = FindLocale(lcid);
  if (!locale) return false;
  const std::vector<Piece>& pieces = SplitPictureOnce(picture, PictureKind::kDate);
  bool hasDayNumber = false;
  for (const Piece& p : pieces) hasDayNumber = hasDayNumber || (p.letter == u'd' && p.count <= 2);
  for (const Piece& p : pieces) {
    if (p.letter == 0)
      out += p.text;
    else
      FormatDatePiece(*locale, time, p, hasDayNumber, out);
  }
  return true;
}

bool FormatTimePicture(uint32_t lcid, const SYSTEMTIME& time, std::u16string_view picture,
                       std::u16string& out) {
  out.clear();
  if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999)
    return false;
  const LocaleData* locale = FindLocale(lcid);
  if (!locale) return false;
  for (const Piece& p : SplitPictureOnce(picture, PictureKind::kTime)) {
    if (p.letter == 0)
      out += p.text;
    else
      FormatTimePiece(*locale, time, p, out);
  }
  return true;
}

}  // namespace platform
