/*
 * Opens regular files by path and gives their bytes either as a string or as a read-only mapping,
 * within a size bound the caller sets. Every opening goes through open_regular, which checks the
 * descriptor it got and passes on the size fstat gave, so the readers can refuse an oversized file
 * before reading or mapping it. Failures come back as ReadFailure values: an errno value when a
 * call failed, 0 when the file itself was refused. No state is shared between calls.
 */
#include "toolkit/io/file_read.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "toolkit/core/fd_io.hpp"

namespace trellis {
namespace {

ReadFailure call_failure(const char* call, const std::string& path, int err) {
  return ReadFailure{err, Error{std::string(call) + " " + path + ": " + errno_text(err)}};
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

ReadFailure too_large(const std::string& path, size_t max_size) {
  return ReadFailure{0, Error{path + " is larger than " + std::to_string(max_size) + " bytes"}};
}

// open_regular_file, also giving the file's size.
std::variant<int, ReadFailure> open_regular(const std::string& path, int flags, mode_t mode,
                                            off_t& size) {
  const int fd = open_retrying(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  struct stat st {};
  if (fd < 0) {
    // A FIFO that nobody reads refuses a writer with ENXIO: say what it is instead.
    const int err = errno;
    // Opening a socket fails with ENXIO too, so stat supplies the kind to name. err was saved
    // first because stat may overwrite errno.
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return not_a_regular_file(path, st.st_mode);
    return call_failure("open", path, err);
  }
  // Checks the descriptor, not the path, so the answer holds for the opened file even if the path
  // is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    (void)close_fd(fd);
    return call_failure("fstat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    (void)close_fd(fd);
    return not_a_regular_file(path, st.st_mode);
  }
  size = st.st_size;
  return fd;
}

}  // namespace

ReadFailure not_a_regular_file(const std::string& path, mode_t mode) {
  return ReadFailure{0, Error{path + " is not a regular file (" + kind_of(mode) + ")"}};
}

// ENOTDIR counts because a path component that is not a directory means nothing can exist below
// it. Refusals carry code 0 and so are not missing.
bool ReadFailure::missing() const {
  return code == ENOENT || code == ENOTDIR;
}

std::variant<int, ReadFailure> open_regular_file(const std::string& path, int flags, mode_t mode) {
  off_t size = 0;
  return open_regular(path, flags, mode, size);
}

std::variant<std::string, ReadFailure> read_whole_file(const std::string& path, size_t max_size) {
  off_t size = 0;
  auto opened = open_regular(path, O_RDONLY | O_NOCTTY, 0, size);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return std::move(*failure);
  const int fd = std::get<int>(opened);

  std::variant<std::string, ReadFailure> result;
  if (static_cast<unsigned long long>(size) > max_size) {
    result = too_large(path, max_size);
  } else {
    // One byte past the bound tells a file that grew past it (or whose size the
    // kernel does not give, as in /proc) from one that ends there.
    std::string bytes;
    // With max_size 10, a file reporting size 0 but yielding 11 bytes passes the size check above
    // and is refused below; one yielding exactly 10 is accepted.
    if (int err = read_all(fd, bytes, max_size + 1)) {
      result = call_failure("read", path, err);
    } else if (bytes.size() > max_size) {
      result = too_large(path, max_size);
    } else {
      result = std::move(bytes);
    }
  }
  // A close error replaces content already read, but an earlier failure is kept, since it names
  // the first cause.
  if (int err = close_fd(fd); err != 0 && std::holds_alternative<std::string>(result))
    result = call_failure("close", path, err);
  return result;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test, self-assignment would unmap the very mapping the object is to keep.
  if (this != &other) {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

std::variant<MappedFile, ReadFailure> map_whole_file(const std::string& path, size_t max_size) {
  off_t size = 0;
  auto opened = open_regular(path, O_RDONLY | O_NOCTTY, 0, size);
  if (auto* failure = std::get_if<ReadFailure>(&opened)) return std::move(*failure);
  const int fd = std::get<int>(opened);
  std::variant<MappedFile, ReadFailure> result;
  if (static_cast<unsigned long long>(size) > max_size) {
    // mmap rejects a zero length, so for size 0 the result stays the default empty MappedFile.
    result = too_large(path, max_size);
  } else if (size > 0) {
    void* data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      result = call_failure("mmap", path, errno);
    } else {
      MappedFile mapped;
      mapped.data_ = static_cast<const char*>(data);
      mapped.size_ = size_t(size);
      // The move leaves the local object null, so its destructor does not unmap what the result
      // now owns.
      result = std::move(mapped);
    }
  }
  // The mapping stays valid once the descriptor is closed.
  (void)close_fd(fd);
  return result;
}

}  // namespace trellis
