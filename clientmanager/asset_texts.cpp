// asset_texts.cpp: labels, licence names, keys and dates of the asset pages.
#include "clientmanager/asset_texts.h"

#include "common/console_datetime.h"
#include "platform/utf16.h"

namespace {

constexpr AssetLabel kLicenceLabels[] = {
    {125, u"Unlicensed"},      {126, u"Licensed"},     {127, u"OOBGrace"},      {128, u"OOTGrace"},
    {129, u"NonGenuineGrace"}, {130, u"Notification"}, {131, u"ExtendedGrace"},
};

// The buffer of GetFormattedDateString: a longer text does not fit and is
// not shown, the same in both.
constexpr size_t kChars = 100;

}  // namespace

std::u16string LabelText(HUISTRINGS strings, const AssetLabel& label) {
  char16_t buffer[kUiStringChars] = {};
  if (strings && strings->LoadString(label.id, buffer, kUiStringChars) > 0) return buffer;
  return label.english;
}

LicenceNames::LicenceNames(HUISTRINGS strings) {
  for (size_t i = 0; i < std::size(kLicenceLabels); ++i)
    names_[i] = LabelText(strings, kLicenceLabels[i]);
}

const std::u16string& LicenceNames::Name(uint32_t status) const {
  if (status == kNoLicenseStatus) return none_;
  if (status <= kLastLicenseStatus) return names_[status];
  return unknown_;
}

int64_t LicenceNames::Id(uint32_t status) {
  return status == kNoLicenseStatus ? -1 : static_cast<int64_t>(status);
}

std::string MaskedProductKey(std::string_view lastGroup) {
  if (lastGroup.empty()) return "-";
  return "XXXXX-XXXXX-XXXXX-XXXXX-" + std::string(lastGroup);
}

std::string AssetDate(int64_t time) {
  if (time == -1) return "-";
  char16_t text[kChars] = {};
  if (!FormatShortDateByLocaleW(time, text, kChars)) text[0] = 0;
  return platform::Utf16ToUtf8(text);
}

std::string AssetDateTime(int64_t time) {
  if (time == -1) return "-";
  char16_t clock[kChars] = {};
  if (!FormatTimeByLocaleW(time, clock, kChars)) clock[0] = 0;
  return AssetDate(time) + " (" + platform::Utf16ToUtf8(clock) + ")";
}
