#include "platform/os/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/device/device_wire.h"

namespace vantor::os {

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The name still leads to the file behind `fd`.
bool NamesFile(const std::string& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

}  // namespace

void RemoveFilesOfEndedHost(const std::string& directory) {
  const std::string lock = directory + "/" + std::string(kHostLockFileName);
  const std::string control = directory + "/" + std::string(kHostControlFileName);
  const std::string socket = directory + "/" + std::string(device_wire::kSocketFileName);
  if (!Exists(lock) && !Exists(control) && !Exists(socket)) return;
  // Taken as the host takes it, so that no host starts while the files go:
  // a host makes its sockets only once it holds the lock.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(lock, fd)) {
    ::unlink(socket.c_str());
    ::unlink(control.c_str());
    // Last, while still locked, as the host does it.
    ::unlink(lock.c_str());
  }
  ::close(fd);
}

}  // namespace vantor::os
