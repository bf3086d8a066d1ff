// What reaches the screen after many partial redraws is exact: a window that has been
// typed into, has shown its caret, the hover look of what the pointer crossed and been
// resized (so that its image is made anew, then used again at other sizes, drawn over
// the frame it holds where the two differ) shows on
// screen, pixel for pixel, what a whole frame drawn afresh shows in the same state.
// A redraw that leaves a pixel of a changed area unsent or undrawn, or a stale row of
// an image kept across a resize, leaves a difference. An iconified window gives back
// its image and comes back whole; a window drawn into an image another window left
// shows its own whole frame, and images no window uses are given back.

#include <cstdlib>
#include <sstream>

#include <unistd.h>

#include "desktop_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace e2e {
namespace {

class PartialRedrawTest : public DesktopTest {
 protected:
  // Whether the window's background (a pixel of its top-left corner) is light.
  bool light(testsupport::XWindow w) {
    auto g = x_->geometry(w);
    if (!g) return false;
    const uint32_t c = x_->pixel(g->x + 2, g->y + 2);
    return ((c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff)) / 3 > 160;
  }

  void write_theme(const std::string& theme) {
    write_config("settings.json", R"({"theme":")" + theme + R"(","scale":1,"primary_color":""})");
  }

  // Moves the pointer across the window in steps, each a moment apart, so that the
  // widgets under it take and lose their hover look one redraw at a time.
  void sweep_pointer(testsupport::XWindow w, int steps) {
    auto g = x_->geometry(w);
    if (!g) return;
    for (int i = 1; i <= steps; ++i) {
      x_->move_pointer(g->x + g->width * i / (steps + 1), g->y + g->height * i / (steps + 2));
      sleep_ms(30);
    }
  }

  void type_slowly(const std::string& text) {
    for (char c : text) {
      x_->type_text(std::string(1, c));
      sleep_ms(40);
    }
  }
};

TEST_F(PartialRedrawTest, ScreenAfterPartialRedrawsIsTheWholeFrameDrawnAfresh) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto connections = open_window({"Tab", "Tab", "Tab", "space"}, "Vistrel Connections");
  ASSERT_NE(connections, 0u);
  ASSERT_TRUE(x_->wait_for_size(connections, 480, 480));
  x_->key("Tab");  // the IP help button
  x_->key("Tab");  // the IP entry

  // Typing, with the caret blinking between the keys, and the pointer's hover.
  type_slowly("192.168.");
  sweep_pointer(connections, 12);
  // A larger size: a new image; then a smaller one that fits in it.
  for (auto [width, height] : {std::pair{560, 540}, std::pair{520, 500}}) {
    x_->resize(connections, width, height);
    ASSERT_TRUE(x_->wait_for_size(connections, width, height)) << p.stderr_text();
    sleep_ms(200);
    type_slowly("1.4");
    x_->key("BackSpace");
    x_->key("Left");
    sweep_pointer(connections, 8);
  }
  // A border dragged out and back in steps a moment apart: each frame at a new size is
  // drawn over the last one in the same image, only where the two differ.
  for (int step : {8, 16, 24, 12, 4, 0}) {
    x_->resize(connections, 520 + step, 500 + step / 2);
    sleep_ms(30);
  }
  ASSERT_TRUE(x_->wait_for_size(connections, 520, 500)) << p.stderr_text();
  sweep_pointer(connections, 4);
  // Text longer than the entry: it scrolls, so the changes reach the entry's edges,
  // where no margin of a changed shape covers a pixel left out.
  x_->key("End");
  const std::string digits = "0123456789012345678901234567890123456789012345678901234567890";
  type_slowly(digits.substr(0, 30));
  x_->type_text(digits.substr(30));
  x_->key("Home");
  sleep_ms(100);
  x_->key("End");
  sweep_pointer(connections, 6);
  // Left alone until the caret no longer blinks (it stays on ten seconds after the
  // last input): the picture then holds still.
  sleep_ms(11000);
  const Picture partial = settled_capture(connections);
  ASSERT_FALSE(partial.empty());

  // The same state drawn whole: a change of theme and back redraws every pixel.
  write_theme("light");
  ASSERT_TRUE(poll_until([&] { return light(connections); })) << p.stderr_text();
  write_theme("");
  ASSERT_TRUE(poll_until([&] { return !light(connections); })) << p.stderr_text();
  const Picture whole = settled_capture(connections);
  ASSERT_FALSE(whole.empty());

  const PictureDiff d = compare(partial, whole);
  EXPECT_EQ(d.pixels, 0) << "the screen after partial redraws differs from a whole frame: " << d;
  if (HasFailure()) {
    save_picture(partial, "partial");
    save_picture(whole, "whole");
  }
  // The state the test built up is what was compared: the typed text is in the entry.
  x_->key("Return");
  EXPECT_TRUE(wait_for_message("TvIp='' Now '192.168.11.." + digits + "'")) << p.stderr_text();
}

// When the process started, in seconds since the epoch (rounded down).
long long start_time_of(pid_t pid) {
  // The fields after the command's name (which may hold spaces), from the state on:
  // the start time is the 22nd field of the line, in clock ticks after boot.
  const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) ticks = std::stoull(field);
  }
  std::istringstream system(testsupport::read_file("/proc/stat"));
  std::string line;
  long long boot = 0;
  while (std::getline(system, line)) {
    if (line.rfind("btime ", 0) == 0) boot = std::stoll(line.substr(6));
  }
  return boot +
         static_cast<long long>(ticks / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// The images in shared memory the process has: System V segments it made that are
// still there (/proc/sysvipc/shm), and the memory files of frames it maps (servers
// that take shared memory as files). A segment some earlier process of the same
// number left behind (a program killed before it removed its segments) was made
// before this one started.
int shared_segments_of(pid_t pid) {
  const long long started = start_time_of(pid);
  std::istringstream in(testsupport::read_file("/proc/sysvipc/shm"));
  std::string line;
  std::getline(in, line);  // the heading
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long key = 0, id = 0, perms = 0, size = 0, cpid = 0, lpid = 0, nattch = 0, uid = 0,
              gid = 0, cuid = 0, cgid = 0, atime = 0, dtime = 0, ctime = 0;
    if (fields >> key >> id >> perms >> size >> cpid >> lpid >> nattch >> uid >> gid >> cuid >>
            cgid >> atime >> dtime >> ctime &&
        cpid == pid && ctime >= started)
      ++n;
  }
  std::istringstream maps(testsupport::read_file("/proc/" + std::to_string(pid) + "/maps"));
  while (std::getline(maps, line)) {
    if (line.find("/memfd:trellis-frame") != std::string::npos) ++n;
  }
  return n;
}

// A window the user iconifies gives back its image (the shared memory the X server
// reads frames from) and shows the same picture again once restored.
TEST_F(PartialRedrawTest, IconifiedWindowGivesBackItsImageAndComesBackWhole) {
  if (const char* r = std::getenv("TRELLIS_RENDERER"); r && std::string(r) == "gl")
    GTEST_SKIP() << "the GL presenter keeps no images of its own";
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(poll_until([&] { return drawn(main); }));
  const Picture before = settled_capture(main);
  ASSERT_FALSE(before.empty());
  ASSERT_GE(shared_segments_of(p.pid()), 1) << "no image in shared memory to give back";

  auto* dpy = static_cast<Display*>(x_->native());
  XIconifyWindow(dpy, main, DefaultScreen(dpy));
  XSync(dpy, False);
  ASSERT_TRUE(x_->wait_for_window_gone(main)) << "the window was not iconified";
  EXPECT_TRUE(poll_until([&] { return shared_segments_of(p.pid()) == 0; }, 5000))
      << shared_segments_of(p.pid()) << " segments still there while iconified";

  ASSERT_TRUE(activate(main));
  ASSERT_TRUE(poll_until([&] { return x_->viewable(main); }));
  const Picture after = settled_capture(main);
  const PictureDiff d = compare(after, before);
  EXPECT_EQ(d.pixels, 0) << "restored: " << d;
  EXPECT_GE(shared_segments_of(p.pid()), 1);
  if (HasFailure()) {
    save_picture(before, "before-iconify");
    save_picture(after, "restored");
  }
}

// A closed window leaves its image for the next window (and a spare is made after a
// window's first frame): the window drawn into it shows its own whole frame, not a
// row of what the image held, and the images no window uses are given back soon.
TEST_F(PartialRedrawTest, WindowInAnImageAnotherLeftIsDrawnWholeAndSparesAreGivenBack) {
  if (const char* r = std::getenv("TRELLIS_RENDERER"); r && std::string(r) == "gl")
    GTEST_SKIP() << "the GL presenter keeps no images of its own";
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  const std::vector<std::string> open_keys = {"Tab", "Tab", "Tab", "space"};
  auto first = open_window(open_keys, "Vistrel Connections");
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(x_->wait_for_size(first, 480, 480));
  const Picture fresh = settled_capture(first);
  ASSERT_FALSE(fresh.empty());

  // What the image holds when the window closes differs from a new window's frame: a
  // larger layout, with the hover look of what the pointer crossed last.
  x_->resize(first, 540, 520);
  ASSERT_TRUE(x_->wait_for_size(first, 540, 520)) << p.stderr_text();
  sweep_pointer(first, 8);
  x_->send_delete_window(first);
  ASSERT_TRUE(x_->wait_for_window_gone(first)) << p.stderr_text();
  x_->move_pointer(0, 0);

  ASSERT_TRUE(activate(main));
  auto second = open_window({"space"}, "Vistrel Connections");
  ASSERT_NE(second, 0u);
  ASSERT_TRUE(x_->wait_for_size(second, 480, 480));
  const Picture reopened = settled_capture(second);
  const PictureDiff d = compare(reopened, fresh);
  EXPECT_EQ(d.pixels, 0) << "a window drawn into a kept image: " << d;
  if (HasFailure()) {
    save_picture(fresh, "first-window");
    save_picture(reopened, "window-in-kept-image");
  }

  // One image for each window shown, once the kept ones have lain unused a while.
  EXPECT_TRUE(poll_until([&] { return shared_segments_of(p.pid()) == 2; }, 5000))
      << shared_segments_of(p.pid()) << " segments with two windows shown";
  x_->send_delete_window(second);
  ASSERT_TRUE(x_->wait_for_window_gone(second));
  EXPECT_TRUE(poll_until([&] { return shared_segments_of(p.pid()) == 1; }, 5000))
      << shared_segments_of(p.pid()) << " segments with the main window alone";
}

}  // namespace
}  // namespace e2e
