// secret_mask.h: request documents as they may appear in the trace log. The
// content of every XML element and the value of every attribute and JSON
// member whose name contains "password" or "pwd" (any case) is replaced by
// "***", so a detail trace never writes a credential in clear.
//
// Masking works on the document as the request's parsers read it: a
// well-formed XML document is parsed and written back with each secret
// element's whole content replaced (text, CDATA, comments, child elements
// alike); JSON is parsed and written back compactly with any value of a
// secret key replaced, however the key is escaped. Text that is neither is
// masked by the spelling of its names and values.
#pragma once

#include <string>
#include <string_view>

std::string MaskSecrets(std::string_view document);
