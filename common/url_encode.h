// url_encode.h: the sender's half of the parameter decoding: what a page does
// to a value before it travels in a query string or form body.
#pragma once

#include <string>
#include <string_view>

// Every byte except A-Z a-z 0-9 - _ . ~ becomes %XX (upper-case hex).
std::string UrlEncode(std::string_view text);
