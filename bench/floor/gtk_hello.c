/* The GTK 3 floor of the start-up benchmark: a window with one label, the least a
 * program built on a common desktop toolkit shows. Once its first frame has been
 * painted and the X server has it, it writes "first frame: GTK hello" to standard
 * error, as the other floors do, and it ends when its window is closed.
 *
 *   bench_floor_gtk_hello [width height]
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean drawn = FALSE, reported = FALSE;

static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)cr;
  (void)data;
  drawn = TRUE;
  return FALSE;
}

/* After the paint phase the window's double buffer has been copied to the window; a
 * round trip makes sure the server has drawn it before the line is written. */
static void on_after_paint(GdkFrameClock* clock, gpointer window) {
  (void)clock;
  if (!drawn || reported) return;
  reported = TRUE;
  gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
  fputs("first frame: GTK hello\n", stderr);
}

int main(int argc, char** argv) {
  const int width = argc == 3 ? atoi(argv[1]) : 400, height = argc == 3 ? atoi(argv[2]) : 600;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "GTK hello");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Hello"));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), NULL);
  gtk_widget_realize(window);
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(on_after_paint),
                   window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
