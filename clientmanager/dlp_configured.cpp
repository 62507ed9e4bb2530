// dlp_configured.cpp: whether the stored DLP scan settings select anything to
// look for, which the client list asks on its DLP scan page. The settings
// themselves live in featuregate.
#include "clientmanager/hubdesk_cgi.h"

#include <algorithm>
#include <vector>

#include "common/trace.h"
#include "services/featuregate.h"

namespace {

template <typename T>
bool AnySelected(const std::vector<T>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const T& entry) { return entry.status == kDlpSelected; });
}

}  // namespace

// Configured means: at least one file type, and something to find in those
// files: a kind of confidential data (a selected sub-category; the
// category's and the countries' statuses do not count) or a user dictionary.
bool CHubDeskCgi::IsDLPSettingsConfigured() {
  DlpOnDemandSettings* raw = nullptr;
  uint32_t error = 0;
  if (!GetDLPOnDemandSetting(&raw, kDlpStoredSettings, &error)) {
    TRACE_ERROR("GetDLPOnDemandSetting failed.");
    return false;
  }
  // Released on every path below. Releasing fails only for a null record,
  // which the guard never passes on.
  const DlpSettingsPtr settings(raw);

  if (!AnySelected(settings->fileTypes)) {
    TRACE_INFO("No file type selected.");
    return false;
  }
  for (const DlpConfCategory& category : settings->confData) {
    if (AnySelected(category.subCategories)) {
      TRACE_INFO("Confidential data is selected so Exit.");
      return true;
    }
  }
  if (AnySelected(settings->userDictionaries)) return true;
  TRACE_INFO("No dictionary selected.");
  return false;
}
