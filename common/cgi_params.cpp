// cgi_params.cpp: URL decoding and the incremental pair parser.
#include "common/cgi_params.h"

namespace {

// The hex digit rule of the decoder. Bytes are taken as signed, so bytes
// from 0x80 count as "<= 0x40"; digits are not validated.
int HexValue(char byte) {
  const signed char c = static_cast<signed char>(byte);
  if (c <= 0x40) return c - 0x30;
  return (c & 0xDF) - 55;
}

}  // namespace

std::string UrlDecode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < raw.size() && raw[i + 1] != '\0' && raw[i + 2] != '\0') {
      out.push_back(static_cast<char>(16 * HexValue(raw[i + 1]) + HexValue(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CGIParamList::GetValue(std::string_view name) const {
  for (const Pair& pair : pairs_)
    if (pair.first == name) return pair.second;
  return {};
}

bool CGIParamList::HasParam(std::string_view name) const {
  for (const Pair& pair : pairs_)
    if (pair.first == name) return true;
  return false;
}

void CGIParamList::AppendUrlEncoded(std::string_view text) {
  if (overflowed_) return;
  // The text is parsed where it lies; only what is left unparsed is kept,
  // so a body is never copied whole. One pass, linear in the text however
  // many pairs.
  std::string joined;
  std::string_view all = text;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    joined.append(text);
    all = joined;
  }
  pending_.clear();
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t eq = all.find('=', pos);
    if (eq == std::string_view::npos) break;
    const size_t amp = all.find('&', eq + 1);
    const size_t end = amp == std::string_view::npos ? all.size() : amp;
    if (eq == pos) {  // an empty name (decoding never empties one) ends the parse
      pos = amp == std::string_view::npos ? all.size() : amp + 1;
      break;
    }
    if (pairs_.size() >= maxPairs_) {
      overflowed_ = true;
      return;
    }
    pairs_.emplace_back(UrlDecode(all.substr(pos, eq - pos)),
                        UrlDecode(all.substr(eq + 1, end - eq - 1)));
    pos = amp == std::string_view::npos ? all.size() : amp + 1;
  }
  pending_.assign(all.substr(pos));
}

bool CGIParamList::Append(std::string name, std::string value) {
  if (pairs_.size() >= maxPairs_) {
    overflowed_ = true;
    return false;
  }
  pairs_.emplace_back(std::move(name), std::move(value));
  return true;
}

void CGIParamList::SetValue(std::string_view name, std::string value) {
  for (Pair& pair : pairs_) {
    if (pair.first == name) {
      pair.second = std::move(value);
      return;
    }
  }
  pairs_.emplace_back(std::string(name), std::move(value));
}
