// A fresh temporary folder for one test, removed with the object.
#ifndef OLM_TESTS_SUPPORT_TEMP_DIR_H
#define OLM_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace olm::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // ends with '/'
  // Writes a file into the folder; returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace olm::testing

#endif
