// The FLTK floor of the extra-window benchmark: a main window ("FLTK floor") whose
// one button, focused, opens another window of 480 x 480 ("FLTK floor window") with a
// label when Space is pressed on it. What a light desktop toolkit does to show a window
// on a key press.
//
//   bench_floor_fltk_window

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

namespace {

void open_window(Fl_Widget*, void*) {
  auto* window = new Fl_Double_Window(480, 480, "FLTK floor window");
  new Fl_Box(0, 0, 480, 480, "Connections");
  window->end();
  window->show();
}

}  // namespace

int main() {
  Fl_Double_Window window(400, 600, "FLTK floor");
  Fl_Button open(20, 20, 200, 40, "Connections");
  open.callback(open_window);
  window.end();
  window.show();
  open.take_focus();
  return Fl::run();
}
