// fuzz_request_document.cpp: request documents through the page kit's reader
// (pagekit::RequestDocument over XmlReader) and every reader a handler uses
// on the nodes it finds: text, attributes, numbers, ids, names, cuts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/request_document.h"
#include "common/xml_reader.h"
#include "fuzz/fuzz_check.h"
#include "platform/utf16.h"

namespace {

void ReadNode(const char* name, xmlNodePtr node) {
  FUZZ_REQUIRE(name != nullptr);
  const std::string text = pagekit::NodeText(node);
  uint16_t id = 0;
  const int32_t number = pagekit::AtoiNode(node);
  FUZZ_REQUIRE(pagekit::ReadObjectId(number, &id) == (number >= 0 && number <= 65535));

  char16_t shortName[9];
  pagekit::ReadName(text, shortName);
  FUZZ_REQUIRE(shortName[8] == u'\0');
  // A cut never leaves half a surrogate pair at its end.
  const size_t units = std::char_traits<char16_t>::length(shortName);
  FUZZ_REQUIRE(units == 0 || shortName[units - 1] < 0xD800 || shortName[units - 1] > 0xDBFF);

  const std::string cut = pagekit::CutUtf8(text, 7);
  FUZZ_REQUIRE(cut.size() <= 7 && text.compare(0, cut.size(), cut) == 0);

  std::string value;
  pagekit::AttributeText(node, "id", value);
  uint32_t ulong = 0;
  uint16_t ushort = 0;
  uint8_t byte = 0;
  XmlReader::GetAttributeULong(node, "id", &ulong);
  XmlReader::GetAttributeByte(node, "type", &byte);
  XmlReader::GetNodeULong(node, &ulong);
  XmlReader::GetNodeUShort(node, &ushort);
  XmlReader::GetNodeByte(node, &byte);
  XmlReader::GetNodeText(node, value);
  char16_t wide[16];
  if (XmlReader::GetNodeWideText(node, wide, 16)) FUZZ_REQUIRE(wide[15] == u'\0' || wide[0]);
  xmlNodePtr child = nullptr;
  XmlReader::GetXMLChildNode(node, "GroupID", &child);

  // One level further down, as the list readers go.
  pagekit::RequestDocument::ForEachChildOf(node, pagekit::ChildNodes::kElements,
                                           [](const char* childName, xmlNodePtr grandchild) {
                                             FUZZ_REQUIRE(childName != nullptr);
                                             pagekit::NodeText(grandchild);
                                           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto nodes : {pagekit::ChildNodes::kElements, pagekit::ChildNodes::kAny}) {
    pagekit::RequestDocument document;
    if (!document.Open(text, nodes)) continue;
    FUZZ_REQUIRE(document.Root() != nullptr && document.RootName() != nullptr);
    FUZZ_REQUIRE(document.FirstChild(nodes) != nullptr);
    pagekit::NameIs(document.RootName(), "Group");
    document.ForEachChild(nodes, ReadNode);
  }
  // The reader alone, as the older pages use it.
  XmlReader reader;
  if (reader.SetXML(text)) FUZZ_REQUIRE(reader.GetRootElement() != nullptr);
  return 0;
}
