/*
 * Makes a uniquely named folder under /tmp and deletes it with everything in it on destruction;
 * write() puts files there byte for byte.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace olm::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/olm-test-XXXXXX";
  path_ = std::string(mkdtemp(tmpl)) + "/";
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const std::string p = path_ + name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

}  // namespace olm::testing
