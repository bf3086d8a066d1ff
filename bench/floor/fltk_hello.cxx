// The FLTK floor of the start-up benchmark: a window with one label, the least a
// program built on a light desktop toolkit shows. Once its first frame has been
// copied to the window and the X server has it, it writes "first frame: FLTK hello"
// to standard error, as the other floors do, and it ends when its window is closed.
//
//   bench_floor_fltk_hello [width height]

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>

namespace {

class HelloWindow : public Fl_Double_Window {
 public:
  HelloWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}

  // The back buffer is drawn and copied to the window here; a round trip makes sure
  // the server has drawn it before the line is written.
  void flush() override {
    Fl_Double_Window::flush();
    if (reported_) return;
    reported_ = true;
    XSync(fl_display, False);
    std::fputs("first frame: FLTK hello\n", stderr);
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int width = argc == 3 ? std::atoi(argv[1]) : 400;
  const int height = argc == 3 ? std::atoi(argv[2]) : 600;
  HelloWindow window(width, height, "FLTK hello");
  Fl_Box label(0, 0, width, height, "Hello");
  window.end();
  window.resizable(&label);
  window.show();
  return Fl::run();
}
