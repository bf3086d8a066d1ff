#pragma once
// Window images of the software presenter: an image in the X server's pixel format
// (shared memory where it can be, passed as a file where the server takes that) and
// the pool that keeps images no window uses for the next one. The drawing thread's.

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/platform/glfw/glfw_platform.hpp"

namespace trellis {

// An image in the X server's pixel format for one visual, in shared memory where it
// can be. It belongs to no window: one that a window no longer needs may serve the next.
class FrameImage {
 public:
  FrameImage(Display* display, Visual* visual, int depth)
      : display_(display), visual_(visual), depth_(depth) {}
  ~FrameImage() {
    if (!image_) return;
    if (shm_attached_) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      if (mapped_bytes_ > 0) munmap(shm_.shmaddr, mapped_bytes_);
      else shmdt(shm_.shmaddr);
      image_->data = nullptr;
    }
    XDestroyImage(image_);  // frees the data of a plain image
  }
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // Makes an image of width x height, shared or plain; nullptr when neither can be made.
  // `fds`: the server takes shared memory as a file (see make_fd_shm).
  static std::unique_ptr<FrameImage> make(Display* display, Visual* visual, int depth, int width,
                                          int height, bool shared, bool fds) {
    auto image = std::make_unique<FrameImage>(display, visual, depth);
    if (shared ? image->make_shm(width, height, fds) : image->make_plain(width, height))
      return image;
    return nullptr;
  }

  // Whether the server takes shared memory passed as a file descriptor.
  static bool server_takes_fds(Display* display) {
    xcb_connection_t* c = XGetXCBConnection(display);
    // A request of an extension the server lacks would close the connection.
    const xcb_query_extension_reply_t* shm = c ? xcb_get_extension_data(c, &xcb_shm_id) : nullptr;
    if (!shm || !shm->present) return false;
    xcb_shm_query_version_reply_t* v =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool fds =
        v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    std::free(v);
    return fds;
  }

  XImage* x() const { return image_; }
  bool shared() const { return shm_attached_; }
  Visual* visual() const { return visual_; }
  int depth() const { return depth_; }
  int64_t bytes() const { return int64_t(image_->bytes_per_line) * image_->height; }

  // Makes the image ready for a frame: its memory is backed now, on both sides, rather
  // than page by page while a frame is drawn into it and while the server first reads
  // it (each took longer than the drawing and the sending of a whole frame). `screen`:
  // any window on the image's screen.
  void prepare(::Window screen) {
    if (!image_) return;
    populate();
    if (!shm_attached_ || image_->height <= 0) return;
    // A column one pixel wide, sent to a pixmap of its own, has the server read a word
    // of every row: every page of the segment.
    const Pixmap column =
        XCreatePixmap(display_, screen, 1, unsigned(image_->height), unsigned(depth_));
    GC gc = XCreateGC(display_, column, 0, nullptr);
    XShmPutImage(display_, column, gc, image_, 0, 0, 0, 0, 1, unsigned(image_->height), False);
    XFreeGC(display_, gc);
    XFreePixmap(display_, column);
    XFlush(display_);
  }

 private:
  // Backs every page of the image's memory now rather than at its first write.
  void populate() {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (!image_ || !image_->data || page == 0 || populated_) return;
    populated_ = true;
    const auto begin = reinterpret_cast<uintptr_t>(image_->data);
    const uintptr_t end = begin + uintptr_t(bytes());
    const uintptr_t first = (begin + page - 1) / page * page;  // madvise takes whole pages
    if (first < end &&
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0)
      return;
    // Kernels before 5.14: a write to each page (the image holds nothing yet).
    for (uintptr_t p = begin; p < end; p = (p / page + 1) * page)
      *reinterpret_cast<volatile char*>(p) = 0;
  }

  bool make_shm(int width, int height, bool fds) {
    image_ = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &shm_,
                             unsigned(width), unsigned(height));
    if (!image_) return false;
    const size_t bytes = size_t(image_->bytes_per_line) * size_t(height);
    if (fds && make_fd_shm(bytes)) return true;
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
      XErrorTrap trap;
      attached = XShmAttach(display_, &shm_) && trap.sync(display_) == 0;
    }
    // Marked for removal at once: the segment goes when both sides have detached,
    // even if this process dies.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    shm_attached_ = true;
    return true;
  }

  // Memory the server maps from a file: it maps up to 16 pages a fault where a System V
  // segment takes one fault a page, which cost the server more than drawing a whole
  // frame, and that while other requests wait for it. The pages are allocated at once.
  bool make_fd_shm(size_t bytes) {
    const int fd = memfd_create("trellis-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* data = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes)) == 0 && fallocate(fd, 0, 0, off_t(bytes)) == 0)
      data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    xcb_connection_t* c = XGetXCBConnection(display_);
    if (data == MAP_FAILED || !c) {
      close(fd);
      if (data != MAP_FAILED) munmap(data, bytes);
      return false;
    }
    shm_.shmid = -1;
    shm_.shmseg = xcb_generate_id(c);
    shm_.shmaddr = image_->data = static_cast<char*>(data);
    shm_.readOnly = False;
    // Backed before the server is asked to map it: meanwhile it may finish what other
    // threads asked of it.
    populate();
    // The request closes the descriptor once it has gone to the server.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_fd_checked(c, shm_.shmseg, fd, 0));
    if (error) {
      std::free(error);
      munmap(data, bytes);
      image_->data = shm_.shmaddr = nullptr;
      populated_ = false;
      return false;
    }
    mapped_bytes_ = bytes;
    shm_attached_ = true;
    return true;
  }

  bool make_plain(int width, int height) {
    image_ = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(width),
                          unsigned(height), 32, 0);
    if (!image_) {
      report_error("Software drawing error", std::optional<std::string>("no image for the window"));
      return false;
    }
    image_->data = static_cast<char*>(std::calloc(size_t(image_->bytes_per_line), size_t(height)));
    if (!image_->data) {
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    return true;
  }

  Display* const display_;
  Visual* const visual_;
  const int depth_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shm_attached_ = false;
  bool populated_ = false;
  size_t mapped_bytes_ = 0;  // memory passed as a file: mapped here, not a System V segment
};

// Whether a frame of width x height is drawn into an image of image_w x image_h: it
// fits, and covers at least a quarter of it (a window made much smaller gives the
// memory back).
inline bool fits(int width, int height, int image_w, int image_h) {
  return width <= image_w && height <= image_h &&
         int64_t(width) * height * 4 >= int64_t(image_w) * image_h;
}

// Images no window uses, for the next window that needs one: a fresh image costs more
// than drawing a frame into it (its pages are faulted in, a shared one is attached by
// the server). A few are kept, within a bound of memory, and each goes once it has lain
// unused for a while.
class ImagePool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxImages = 1;
  static constexpr int64_t kMaxBytes = int64_t(16) << 20;
  static constexpr auto kKeep = std::chrono::seconds(1);

  // An image of this visual that a frame of width x height fits, or nullptr.
  std::unique_ptr<FrameImage> take(Visual* visual, int depth, int width, int height, bool shared) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      const FrameImage& f = *it->image;
      if (f.visual() != visual || f.depth() != depth || f.shared() != shared ||
          !fits(width, height, f.x()->width, f.x()->height))
        continue;
      auto image = std::move(it->image);
      kept_.erase(it);
      return image;
    }
    return nullptr;
  }

  // Keeps an image no window needs any more, giving back the oldest beyond the bounds.
  void give(std::unique_ptr<FrameImage> image, Clock::time_point now) {
    if (!image || image->bytes() > kMaxBytes) return;
    kept_.push_back({std::move(image), now});
    while (kept_.size() > kMaxImages || bytes() > kMaxBytes) kept_.erase(kept_.begin());
  }

  bool holds(Visual* visual, int depth, int width, int height, bool shared) const {
    return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
      return k.image->visual() == visual && k.image->depth() == depth &&
             k.image->shared() == shared &&
             fits(width, height, k.image->x()->width, k.image->x()->height);
    });
  }

  // Gives back the images that have lain unused for long enough.
  void expire(Clock::time_point now) {
    std::erase_if(kept_, [now](const Kept& k) { return now - k.since >= kKeep; });
  }

  // When the oldest image is due to go.
  std::optional<Clock::time_point> next_expiry() const {
    if (kept_.empty()) return std::nullopt;
    return kept_.front().since + kKeep;
  }

  void clear() { kept_.clear(); }

 private:
  struct Kept {
    std::unique_ptr<FrameImage> image;
    Clock::time_point since;
  };
  int64_t bytes() const {
    int64_t n = 0;
    for (const auto& k : kept_) n += k.image->bytes();
    return n;
  }
  std::vector<Kept> kept_;  // oldest first
};

}  // namespace trellis
