#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The reply files of the simulated service: every *.xml file of one folder,
// read once, as UTF-8, when the folder is opened. Read-only afterwards, so any
// thread may use it.
class CReplyFolder {
 public:
  // Reads the folder. Throws std::runtime_error naming the folder or the file
  // when the folder or one of its files cannot be read.
  explicit CReplyFolder(const std::filesystem::path& folder);

  // The text of the file `name` (e.g. L"server.xml"); null when the folder has none.
  const std::wstring* Find(const std::wstring& name) const;
  const std::filesystem::path& GetPath() const noexcept { return m_path; }

  // The name of the root element of `xml`: its first element after a byte order
  // mark, an XML declaration, comments and white space. Empty when there is none.
  // A service names the DTO it sends this way.
  static std::wstring RootName(std::wstring_view xml);

 private:
  std::filesystem::path m_path;
  std::map<std::wstring, std::wstring> m_files;
};
