#pragma once

#include <string>

namespace orvi::test {

// Permission bits do not stop root: while this lives, a root process acts as the user
// "nobody" (effective ids only), so that read-only files and folders refuse it as they would
// refuse any user. The folders given are handed to that user first. Does nothing for others.
class Unprivileged {
 public:
  explicit Unprivileged(const std::string& OwnFolder);
  ~Unprivileged();
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool FSwitched = false;
};

// Makes writes past Bytes fail (as on a full disk) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long Bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long FOld = 0;
  unsigned long FOldMax = 0;
};

}  // namespace orvi::test
