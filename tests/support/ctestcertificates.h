#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace testsupport {

// Throwaway certificates, made by the openssl command in a temporary folder
// when a test runs and removed with it: a CA and a second, unrelated CA; for
// 127.0.0.1 a server certificate, one for another host name and an expired
// one; a client certificate of each CA. EC keys, unencrypted.
class CTestCertificates {
 public:
  CTestCertificates() {
    std::random_device random;
    m_folder = std::filesystem::temp_directory_path() / ("channel-certs-" + std::to_string(random()));
    std::filesystem::create_directories(m_folder);
    MakeCa("ca");
    MakeCa("otherca");
    MakeSigned("server", "ca", "subjectAltName=IP:127.0.0.1,DNS:localhost", "30");
    MakeSigned("wronghost", "ca", "subjectAltName=DNS:elsewhere.invalid", "30");
    MakeSigned("expired", "ca", "subjectAltName=IP:127.0.0.1", "-1");
    MakeSigned("client", "ca", "extendedKeyUsage=clientAuth", "30");
    MakeSigned("otherclient", "otherca", "extendedKeyUsage=clientAuth", "30");
  }
  ~CTestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  CTestCertificates(const CTestCertificates&) = delete;
  CTestCertificates& operator=(const CTestCertificates&) = delete;

  // The certificate (.pem) and key (.key) of `name`.
  std::string Cert(const std::string& name) const { return (m_folder / (name + ".pem")).string(); }
  std::string Key(const std::string& name) const { return (m_folder / (name + ".key")).string(); }
  const std::filesystem::path& Folder() const { return m_folder; }

 private:
  void Run(const std::string& command) const {
    const std::string line = "cd '" + m_folder.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
  }
  void MakeCa(const std::string& name) const {
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " +
        name + ".pem -subj /CN=" + name + " -days 30");
  }
  void MakeSigned(const std::string& name, const std::string& ca, const std::string& extension,
                  const std::string& days) const {
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " + name +
        ".csr -subj /CN=" + name);
    std::ofstream(m_folder / (name + ".ext")) << extension << "\n";
    Run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca + ".key -CAcreateserial -out " + name +
        ".pem -days " + days + " -extfile " + name + ".ext");
  }

  std::filesystem::path m_folder;
};

}  // namespace testsupport
