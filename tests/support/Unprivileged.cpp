/*
 * Guard objects that, while they live, make a root process act as an unprivileged user or cap the
 * size of the files it writes.
 */
#include "support/Unprivileged.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace orvi::test {
namespace {

constexpr uid_t Nobody = 65534;

void HandOver(const std::filesystem::path& Path) {
  if (chown(Path.c_str(), Nobody, Nobody) != 0) throw std::runtime_error("chown failed");
}

}  // namespace

Unprivileged::Unprivileged(const std::string& OwnFolder) {
  if (geteuid() != 0) return;
  HandOver(OwnFolder);
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(OwnFolder)) {
    HandOver(Entry.path());
  }
  // The group goes first: once the user is changed, the right to change it is gone.
  if (setegid(Nobody) != 0 || seteuid(Nobody) != 0) throw std::runtime_error("seteuid failed");
  FSwitched = true;
}

Unprivileged::~Unprivileged() {
  if (!FSwitched) return;
  if (seteuid(0) != 0 || setegid(0) != 0) std::terminate();
}

FileSizeLimit::FileSizeLimit(unsigned long Bytes) {
  // Ignored, the signal no longer ends the process and an oversized write fails with an error
  // instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit{};
  getrlimit(RLIMIT_FSIZE, &Limit);
  FOld = Limit.rlim_cur;
  FOldMax = Limit.rlim_max;
  // Only the soft limit is lowered, so it can be raised again without privilege.
  Limit.rlim_cur = Bytes;
  setrlimit(RLIMIT_FSIZE, &Limit);
}

FileSizeLimit::~FileSizeLimit() {
  const rlimit Limit{FOld, FOldMax};
  setrlimit(RLIMIT_FSIZE, &Limit);
}

}  // namespace orvi::test
