#pragma once

#include <filesystem>

// A temporary copy of a settings file, attached to the parameter store for the
// copy's lifetime. The store saves every change to its file, and
// GetDiscoveryData writes the default server address back: the host works on a
// copy, never on the file it was given.
//
// Threads: the store is process-wide; one copy at a time, on one thread.
class CTemporarySettings {
 public:
  // Copies `settingsFile` into the temporary folder and attaches the copy.
  // Throws std::filesystem::filesystem_error when the copy fails.
  explicit CTemporarySettings(const std::filesystem::path& settingsFile);
  // Detaches the store and removes the copy.
  ~CTemporarySettings();
  CTemporarySettings(const CTemporarySettings&) = delete;
  CTemporarySettings& operator=(const CTemporarySettings&) = delete;

  const std::filesystem::path& GetPath() const noexcept { return m_path; }

 private:
  std::filesystem::path m_path;
};
