#include "toolkit/platform/glfw/software_presenter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
#include "toolkit/platform/glfw/frame_images.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"
#include "toolkit/platform/glfw/renderer_choice.hpp"
#include "toolkit/platform/glfw/visual_check.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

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

  // Scales an 8-bit channel to the width of its mask, rounding to nearest, and moves it into
  // place. For mask 0xf800 the shift is 11 and max is 31, so 128 gives (3968 + 127) / 255 = 16,
  // placed as 0x8000. An empty mask has to return early, as the search for its lowest bit would
  // never end.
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
      // Xlib copies the pixels into its requests, so the image may be drawn into again at once and
      // a flush is enough.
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
