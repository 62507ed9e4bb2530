// secret_mask.h: request documents as they may appear in the trace log. The
// text of every XML element and attribute, and the value of every JSON
// member, whose name contains "password" or "pwd" (any case) is replaced by
// "***", so a detail trace never writes a credential in clear.
#pragma once

#include <string>
#include <string_view>

std::string MaskSecrets(std::string_view document);
