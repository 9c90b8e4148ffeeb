/*
 * Reads the XML files of a folder into a map from file name to wide text, from which Find then
 * answers without touching the disk. A failure throws out of the constructor, so no partly loaded
 * folder is ever used. RootName works on any text, independently of the map, and scans for the
 * first element without a full parse.
 */
#include "creplyfolder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "hosttext.h"

CReplyFolder::CReplyFolder(const std::filesystem::path& folder) : m_path(folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error)
    throw std::runtime_error("reply folder " + HostText::Narrow(HostText::PathToWide(folder)) + ": " + error.message());
  for (const std::filesystem::directory_entry& entry : entries) {
    // Subfolders are not searched, and the extension is compared exactly, so a name ending in .XML
    // is skipped.
    if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
      throw std::runtime_error("reply file " + HostText::Narrow(HostText::PathToWide(entry.path())) +
                               " cannot be read");
    }
    m_files[HostText::PathToWide(entry.path().filename()).Str()] = HostText::Widen(utf8).Str();
  }
}

const std::wstring* CReplyFolder::Find(const std::wstring& name) const {
  const auto found = m_files.find(name);
  // The pointer stays valid as long as the folder object, because the map is not changed after
  // construction.
  return found == m_files.end() ? nullptr : &found->second;
}

std::wstring CReplyFolder::RootName(std::wstring_view xml) {
  std::size_t at = 0;
  if (!xml.empty() && xml[0] == L'\xFEFF') at = 1;
  while (at < xml.size()) {
    at = xml.find(L'<', at);
    // A bracket at the very end has no name after it, and the lookahead below would read past the
    // text.
    if (at == std::wstring_view::npos || at + 1 >= xml.size()) return {};
    if (xml.compare(at, 4, L"<!--") == 0) {
      at = xml.find(L"-->", at);
      if (at == std::wstring_view::npos) return {};
    } else if (xml[at + 1] == L'?') {
      // `at` is left on the end mark itself, and the next search for an opening bracket moves on
      // from there.
      at = xml.find(L"?>", at);
      if (at == std::wstring_view::npos) return {};
    } else {
      const std::size_t end = xml.find_first_of(L" \t\r\n/>", at + 1);
      return std::wstring(xml.substr(at + 1, end == std::wstring_view::npos ? std::wstring_view::npos : end - at - 1));
    }
  }
  return {};
}
