// fuzz_datetime_picture.cpp: the date and time picture interpreter over any
// picture, date and locale, and the conversion of ICU patterns to pictures.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/datetime_picture.h"

namespace {

// Locales the console's string tables ship in, and one no one knows.
constexpr uint32_t kLocales[] = {0x0409, 0x0411, 0x0407, 0x040C, 0x0804, 0x0404,
                                 0x0412, 0x0419, 0x0416, 0x041E, 0x0C0A, 0x7FFF};
constexpr uint32_t kItems[] = {platform::kLocaleShortDate, platform::kLocaleLongDate,
                               platform::kLocaleTimeFormat, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t lcid =
      in.ConsumeBool() ? in.PickValueInArray(kLocales) : in.ConsumeIntegral<uint32_t>();
  SYSTEMTIME time{};
  // Mostly valid dates, so the formatting itself is reached.
  time.wYear = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(1601, 30827)
                                : in.ConsumeIntegral<uint16_t>();
  time.wMonth = in.ConsumeIntegralInRange<uint16_t>(0, 13);
  time.wDayOfWeek = in.ConsumeIntegral<uint16_t>();
  time.wDay = in.ConsumeIntegralInRange<uint16_t>(0, 32);
  time.wHour = in.ConsumeIntegralInRange<uint16_t>(0, 24);
  time.wMinute = in.ConsumeIntegralInRange<uint16_t>(0, 60);
  time.wSecond = in.ConsumeIntegralInRange<uint16_t>(0, 60);
  time.wMilliseconds = in.ConsumeIntegralInRange<uint16_t>(0, 1000);

  // The rest is the picture: one byte per character mostly (the picture
  // letters are ASCII), or two bytes per UTF-16 code unit.
  const bool wide = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  std::u16string picture;
  if (wide) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      picture.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                              static_cast<uint8_t>(bytes[i + 1]) << 8));
  } else {
    for (const char c : bytes) picture.push_back(static_cast<uint8_t>(c));
  }

  std::u16string out;
  if (!platform::FormatDatePicture(lcid, time, picture, out)) FUZZ_REQUIRE(out.empty());
  if (!platform::FormatTimePicture(lcid, time, picture, out)) FUZZ_REQUIRE(out.empty());
  platform::IcuPatternToPicture(picture);
  std::u16string localePicture;
  if (platform::GetLocalePicture(lcid, kItems[picture.size() % 4], localePicture))
    platform::FormatDatePicture(lcid, time, localePicture, out);
  return 0;
}
