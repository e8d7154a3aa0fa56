// Group definitions read once per conversion, and formats prepared and compiled once.
#include "cii/GroupFormat.h"

#include <cstring>

namespace edi::cii {

// Prepares one format definition for encoding and keeps definitions and formats for reuse under
// byte keys. Lookups load nothing and return null for an unknown key. Group entries are handed out
// as raw pointers the cache owns, formats as shared pointers.
GroupFormat::GroupFormat(FormatDefinition definition, const MessageGroupHeader& header)
    : definition_(std::move(definition)),
      modes_(MakeFieldModes(definition_.format.singleByteSet, header.Code8(), header.Code16())) {
  // The walk keeps a pointer to its argument, so it gets the member; Compile reads the plan made
  // here.
  walk_.Prepare(definition_);
  program_ = walk_.Compile(modes_);
}

void GroupStart::HeaderInto(char* out) const {
  std::memcpy(out, group->header.bytes.data(), kBlockSize);
  std::memcpy(out + header::Created.offset, created, sizeof created);
}

std::string_view Characters(std::string_view s, std::size_t first, std::size_t last) {
  std::size_t i = 0, ch = 1, begin = s.size();
  while (i < s.size() && ch <= last) {
    if (ch == first) begin = i;
    // A lead byte at the very end counts as one character, so i never passes the end.
    i += (IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    ++ch;
  }
  if (begin >= s.size()) return {};
  return s.substr(begin, i - begin);
}

void DefinitionCache::DefinitionKey(std::string_view key, std::string& out) {
  out.clear();
  for (std::string_view part : {Characters(key, 6, 9), Characters(key, 16, 27), Characters(key, 28, 39)}) {
    // The length byte keeps the parts apart: "A", "BC" and "AB", "C" differ. Twelve characters
    // take at most 24 bytes.
    out += static_cast<char>(part.size());
    out.append(part);
  }
}

const GroupDefinitions* DefinitionCache::Find(const std::string& definitionKey) const {
  auto it = groups_.find(definitionKey);
  return it == groups_.end() ? nullptr : it->second.get();
}

const GroupDefinitions* DefinitionCache::Add(const std::string& definitionKey,
                                             std::unique_ptr<GroupDefinitions> group) {
  // Pieces still being encoded may point at an entry: one that is there stays.
  return groups_.try_emplace(definitionKey, std::move(group)).first->second.get();
}

std::shared_ptr<const GroupFormat> DefinitionCache::FindFormat(const std::string& formatKey) const {
  auto it = formats_.find(formatKey);
  return it == formats_.end() ? nullptr : it->second;
}

void DefinitionCache::AddFormat(const std::string& formatKey, std::shared_ptr<const GroupFormat> format) {
  formats_[formatKey] = std::move(format);
}

void DefinitionCache::Clear() {
  // Pointers from Find and Add end here; a format lives on while another owner holds it.
  groups_.clear();
  formats_.clear();
}

}  // namespace edi::cii
