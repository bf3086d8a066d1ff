#include "toolkit/platform/glfw/software_presenter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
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
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/platform/glfw/color_cube.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"
#include "toolkit/platform/glfw/renderer_choice.hpp"
#include "toolkit/platform/glfw/visual_check.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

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
bool fits(int width, int height, int image_w, int image_h) {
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

// One window's image in the X server's pixel format, in shared memory where it can be.
class Surface {
 public:
  // `attrs`: the window's, as read when it was made; `fds`: the server takes shared
  // memory as files.
  Surface(Display* display, ::Window window, const XWindowAttributes& attrs, ImagePool& pool,
          bool fds)
      : display_(display), window_(window), fds_(fds), pool_(pool) {
    visual_ = attrs.visual;
    depth_ = attrs.depth;
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    const bool bgra = visual_->red_mask == 0xff0000 && visual_->green_mask == 0xff00 &&
                      visual_->blue_mask == 0xff;
    const bool rgba = visual_->red_mask == 0xff && visual_->green_mask == 0xff00 &&
                      visual_->blue_mask == 0xff0000;
    direct_format_ = (depth_ == 24 || depth_ == 32) && (bgra || rgba);
    if (visual_->c_class == PseudoColor) {
      // The window draws with the screen's own colour map, which is the one installed
      // (a map of the window's own would show only while a window manager installs it).
      Colormap map = attrs.colormap;
      if (visual_ == DefaultVisualOfScreen(attrs.screen)) {
        map = DefaultColormapOfScreen(attrs.screen);
        XSetWindowColormap(display_, window_, map);
      }
      cube_ = std::make_unique<ColorCube>(display_, map, visual_->map_entries);
      direct_format_ = false;
    }
    order_ = bgra ? ChannelOrder::Bgra : ChannelOrder::Rgba;
    try_shm_ = XShmQueryExtension(display_) && display_is_local(std::getenv("DISPLAY"));
  }

  ~Surface() {
    release_image();
    XFreeGC(display_, gc_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Draws what changed of `list` and sends it; `exposed`: the window system lost what
  // the window showed (another window lay over it), so all of it goes again. Frames
  // drawn before the window is `shown` are kept, and go whole once it is.
  void present(const DisplayList& list, float scale, int width, int height, Color clear,
               bool exposed, const std::atomic<bool>& shown) {
    const TextSystem& text = TextSystem::shared();
    const PixelRect whole{0, 0, width, height};
    const int before_w = width_, before_h = height_;
    const bool resized = width != before_w || height != before_h;
    if (!ensure_image(width, height)) return;
    // A frame of another size drawn into the same image (the window was resized) draws
    // only what differs from the one the image holds; the window system has let go of
    // the window's pixels, so all of them are sent. Glyphs rasterised another way since
    // the last frame (the desktop's font settings changed) leave no pixel of text as it
    // was: the frame is drawn whole.
    const uint64_t rendering = text.rendering_generation();
    std::vector<PixelRect> damage{whole};
    if (have_last_ && scale == last_scale_ && clear == last_clear_ &&
        rendering == last_rendering_) {
      damage.clear();
      if (resized) {
        damage = damage_after_resize(last_, before_w, before_h, list, scale, text, width, height);
      } else if (const PixelRect d = damage_between(last_, list, scale, text, width, height);
                 !d.empty()) {
        damage.push_back(d);
      }
    }
    if (damage.empty() && !exposed && !resized && !(unsent_ && shown.load())) return;

    const PixelTarget target = pixel_target();
    for (const PixelRect& r : damage) {
      // The window's background, drawn first, covers what it covers whatever is there.
      if (list.commands().empty() ||
          !contains(opaque_pixels(list.commands().front(), scale, width, height), r))
        fill_pixels(target, r, clear);
      render_raster(list, scale, text, target, r);
      if (!direct_format_) convert(r);
    }
    // The image holds the whole frame: what was exposed is sent from it as it is. A
    // window shown while its frame was drawn has it at once.
    if (shown.load()) {
      if (exposed || resized || unsent_ || damage.size() > 1) send(whole);
      else if (!damage.empty()) send(damage.front());
      unsent_ = false;
      sent_ = true;
    } else {
      unsent_ = true;
    }

    last_ = list;
    last_scale_ = scale;
    last_clear_ = clear;
    last_rendering_ = rendering;
    have_last_ = true;
  }

  // Gives back the image while the window is not shown; the next frame takes another
  // one and is drawn whole.
  void release_while_hidden() {
    release_image();
    have_last_ = false;
  }

  // Whether the window's images are shared with the server.
  bool shares() const { return try_shm_; }

  // Puts a spare image the size of this window's in the pool, unless it holds one that
  // fits already: the next window opened is often one more of the same kind. False
  // until the window's first frame has gone to it.
  bool make_spare() {
    if (!image_ || !sent_) return false;
    if (pool_.holds(visual_, depth_, width_, height_, shm_attached_)) return true;
    auto spare = FrameImage::make(display_, visual_, depth_, image_->width, image_->height,
                                  shm_attached_, fds_);
    // Made ready now, while nothing waits for it.
    if (spare) spare->prepare(window_);
    pool_.give(std::move(spare), ImagePool::Clock::now());
    return true;
  }

 private:
  // The frame's part of the image, which may be larger than the frame.
  PixelTarget pixel_target() {
    if (!direct_format_) {
      return {rgba_.pixels.data(), width_, height_, size_t(rgba_.width) * 4, ChannelOrder::Rgba};
    }
    return {reinterpret_cast<uint8_t*>(image_->data), width_, height_,
            size_t(image_->bytes_per_line), order_};
  }

  static bool contains(const PixelRect& outer, const PixelRect& r) {
    return !outer.empty() && outer.x0 <= r.x0 && outer.y0 <= r.y0 && r.x1 <= outer.x1 &&
           r.y1 <= outer.y1;
  }

  // Visuals that are not 8 bits a channel: each pixel goes through Xlib's packing, by
  // the visual's channel masks, or as the colour cube's nearest cell.
  void convert(const PixelRect& r) {
    if (cube_) {
      for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) XPutPixel(image_, x, y, cube_->pixel(rgba_.at(x, y)));
      }
      return;
    }
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) {
        const Color c = rgba_.at(x, y);
        XPutPixel(image_, x, y,
                  pack(visual_->red_mask, c.r) | pack(visual_->green_mask, c.g) |
                      pack(visual_->blue_mask, c.b));
      }
    }
  }

  static unsigned long pack(unsigned long mask, uint8_t v) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return ((v * max + 127) / 255) << shift;
  }

  void send(const PixelRect& r) {
    const unsigned w = unsigned(r.x1 - r.x0), h = unsigned(r.y1 - r.y0);
    if (shm_attached_) {
      XShmPutImage(display_, window_, gc_, image_, r.x0, r.y0, r.x0, r.y0, w, h, False);
      // The server reads the shared image while it handles the request: the next
      // frame may write into it only once it has.
      XSync(display_, False);
    } else {
      XPutImage(display_, window_, gc_, image_, r.x0, r.y0, r.x0, r.y0, w, h);
      XFlush(display_);
    }
  }

  // Makes the image hold a frame of this size: the image the window has where the frame
  // fits in it and takes up a fair part of it (what it holds of the last frame stays,
  // at the same place), or else one the pool keeps or a fresh one, where the frame is
  // drawn whole. A fresh image costs more than the frame, so one made for a resize has
  // room to grow, for the next steps of a border being dragged or a larger scale.
  bool ensure_image(int width, int height) {
    width_ = width;
    height_ = height;
    if (image_ && fits(width, height, image_->width, image_->height)) return true;
    const bool resized = image_ != nullptr;
    release_image();
    have_last_ = false;
    const int room_w = resized ? with_room(width) : width;
    const int room_h = resized ? with_room(height) : height;
    if (!direct_format_) rgba_ = Image(room_w, room_h);
    frame_ = pool_.take(visual_, depth_, width, height, try_shm_);
    if (!frame_ && try_shm_) {
      frame_ = FrameImage::make(display_, visual_, depth_, room_w, room_h, true, fds_);
      if (!frame_) try_shm_ = false;  // a server that refused once will refuse again
    }
    if (!frame_) frame_ = FrameImage::make(display_, visual_, depth_, room_w, room_h, false, false);
    image_ = frame_ ? frame_->x() : nullptr;
    shm_attached_ = frame_ && frame_->shared();
    if (image_ && !direct_format_ && (rgba_.width < image_->width || rgba_.height < image_->height))
      rgba_ = Image(image_->width, image_->height);
    return image_ != nullptr;
  }

  // A size with room to grow: a quarter more, rounded up to 64 pixels.
  static int with_room(int n) { return (n + n / 4 + 63) / 64 * 64; }

  // The image goes to the pool, for another window or for this one when it is shown
  // again.
  void release_image() {
    pool_.give(std::move(frame_), ImagePool::Clock::now());
    frame_.reset();
    image_ = nullptr;
    shm_attached_ = false;
  }

  Display* const display_;
  const ::Window window_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  bool direct_format_ = true;
  ChannelOrder order_ = ChannelOrder::Bgra;
  bool try_shm_ = false;
  const bool fds_;

  ImagePool& pool_;
  std::unique_ptr<FrameImage> frame_;
  XImage* image_ = nullptr;     // frame_'s, at least the frame's size
  int width_ = 0, height_ = 0;  // the frame's size in pixels
  bool shm_attached_ = false;
  Image rgba_;                       // visuals of another format only
  std::unique_ptr<ColorCube> cube_;  // colour-mapped visuals only

  DisplayList last_;
  float last_scale_ = 0;
  Color last_clear_;
  uint64_t last_rendering_ = 0;
  bool have_last_ = false;
  bool unsent_ = false;  // the image holds a frame the window has not been sent
  bool sent_ = false;    // a frame has gone to the window
};

class SoftwarePresenter final : public Presenter {
 public:
  // A window being made gets its image now, made ready while the loop makes the
  // window, rather than after it is attached, when its first frame would wait for it.
  // The image is of the visual the last window had (all of them have the same one);
  // none before the first window, and none when the pool holds one that fits.
  void expect(int width, int height) override {
    if (!known_ || width <= 0 || height <= 0) return;
    const bool shared = surfaces_.empty() ? known_->shared : surfaces_.back().surface->shares();
    if (pool_.holds(known_->visual, known_->depth, width, height, shared)) return;
    Display* display = glfwGetX11Display();
    auto image = FrameImage::make(display, known_->visual, known_->depth, width, height, shared,
                                  known_->fds);
    if (!image) return;
    image->prepare(known_->root);
    pool_.give(std::move(image), ImagePool::Clock::now());
  }

  void attach(AppWindow& window) override {
    GLFWwindow* g = glfw_window_of(window);
    const XWindowAttributes& attrs = glfw_state(window).visual->attributes;
    Display* display = glfwGetX11Display();
    // Asked once, at the first window.
    if (!fds_) fds_ = FrameImage::server_takes_fds(display);
    surfaces_.push_back(
        {g, std::make_unique<Surface>(display, glfwGetX11Window(g), attrs, pool_, *fds_)});
    known_ =
        Known{attrs.visual, attrs.depth, attrs.root, surfaces_.back().surface->shares(), *fds_};
    opened_ = g;
  }

  void detach(AppWindow& window) override {
    GLFWwindow* g = glfw_window_of(window);
    if (opened_ == g) opened_ = nullptr;
    std::erase_if(surfaces_, [g](const Entry& e) { return e.glfw == g; });
  }

  void present(AppWindow& window, const DisplayList& list, float scale, int width, int height,
               Color clear) override {
    GLFWwindow* g = glfw_window_of(window);
    for (auto& e : surfaces_) {
      if (e.glfw != g) continue;
      // An iconified window shows nothing: its image is given back until it is
      // restored, which exposes it and brings a whole frame.
      if (iconified(window)) e.surface->release_while_hidden();
      else
        e.surface->present(list, scale, width, height, clear, take_exposed(window),
                           glfw_state(window).shown);
    }
  }

  // Once a new window's first frame is out, a spare image is made for the next one,
  // where the next window's press does not wait for it.
  void end_round(bool presented) override {
    if (presented && opened_) {
      for (auto& e : surfaces_) {
        if (e.glfw == opened_ && e.surface->make_spare()) opened_ = nullptr;
      }
    }
    pool_.expire(ImagePool::Clock::now());
  }

  std::optional<std::chrono::steady_clock::time_point> wake_at() const override {
    return pool_.next_expiry();
  }

  void release_all() override {
    surfaces_.clear();
    pool_.clear();
    opened_ = nullptr;
    known_.reset();
    fds_.reset();
  }

 private:
  struct Entry {
    GLFWwindow* glfw;
    std::unique_ptr<Surface> surface;
  };
  // The last attached window's visual and where its images live.
  struct Known {
    Visual* visual;
    int depth;
    ::Window root;
    bool shared;
    bool fds;
  };
  std::optional<Known> known_;
  std::optional<bool> fds_;  // the server takes shared memory as files
  ImagePool pool_;           // outlives the surfaces, which give their images to it
  std::vector<Entry> surfaces_;
  GLFWwindow* opened_ = nullptr;  // attached, its first frame not out yet
};

}  // namespace

std::unique_ptr<Presenter> make_software_presenter() {
  return std::make_unique<SoftwarePresenter>();
}

std::optional<std::string> software_visual_problem(const WindowVisual* visual) {
  if (!visual) return std::string("the window's visual is unknown");
  const XWindowAttributes& attrs = visual->attributes;
  const int c = attrs.visual->c_class;
  if (c == TrueColor || c == PseudoColor) return std::nullopt;
  return unsupported_visual(c, attrs.depth);
}

}  // namespace trellis
