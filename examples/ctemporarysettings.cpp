/*
 * Copies a settings file to a randomly named temporary file and attaches that copy to the
 * process-wide parameter store; the destructor undoes both.
 */
#include "ctemporarysettings.h"

#include <random>
#include <string>
#include <system_error>

#include "base/cbsingleton.h"
#include "hosttext.h"
#include "iobase/zucparametermanagercore.h"

namespace {

std::filesystem::path TemporaryCopyName() {
  std::random_device random;
  const unsigned long long tag =
      (static_cast<unsigned long long>(random()) << 32) ^ static_cast<unsigned long long>(random());
  return std::filesystem::temp_directory_path() / ("samplehost-settings-" + std::to_string(tag) + ".txt");
}

}  // namespace

CTemporarySettings::CTemporarySettings(const std::filesystem::path& settingsFile) : m_path(TemporaryCopyName()) {
  std::filesystem::copy_file(settingsFile, m_path);
  try {
    CbSingleton<ZuCParameterManagerCore>::GetInstance().AttachFile(HostText::PathToWide(m_path));
  } catch (...) {
    // No destructor runs when a constructor throws, so the copy is removed here. The error_code
    // overload keeps a failed removal from replacing the exception rethrown below.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    throw;
  }
}

CTemporarySettings::~CTemporarySettings() {
  // Detach first, so that the store is not left attached to a deleted file.
  CbSingleton<ZuCParameterManagerCore>::GetInstance().DetachFile();
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}
