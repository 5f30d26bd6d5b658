/* The yardstick of what a desktop program on this system would otherwise cost: a
   GTK 3 window showing the updater's idle screen, written for GTK alone. The same
   texts, sizes, spacing and colours (dark background, the grey version line, the
   rule, the module list, the blue button, the footer at the bottom), opened at
   1024 x 768 and maximized, idle otherwise. GTK draws it with cairo into the X
   server, no graphics driver.
     bench_gtk_window [title] [version text]   (defaults: "Gtk", "9.9.9")
   The footer's contact texts are the build's, passed in by CMake. */
#include <gtk/gtk.h>

#include <time.h>

#ifndef FOOTER_DEVELOPER
#define FOOTER_DEVELOPER "Quorvane Software Ltd"
#endif
#ifndef FOOTER_EMAIL
#define FOOTER_EMAIL "support@quorvane.com"
#endif
#ifndef FOOTER_PHONE
#define FOOTER_PHONE "+44 20 7946 0958"
#endif

/* Background (32, 34, 37); text 0.9 grey; version line 0.7 grey; the rule in the
   strong background shade (0.604); the button in the strong primary shade
   (0.199, 0.348, 0.856), the primary colour itself (94, 124, 226) under the pointer.
   Adwaita's own gradients, borders and shadows are taken off the button and the
   rule, so that nothing but these colours shows; the classes are named so that none
   of Adwaita's own (title, heading) applies. GTK 3 lays lines out at the font's
   height (about 1.16 of the size, against the updater's 1.3), which the eye sees as
   the same screen and the figures do not feel. */
static const char style[] =
    "window { background-color: rgb(32,34,37); }"
    "label { color: rgb(230,230,230); font-family: sans-serif; font-size: 16px; }"
    "label.product { font-size: 40px; }"
    "label.version-line { font-size: 14px; color: rgb(179,179,179); }"
    "label.modules-heading { font-size: 20px; }"
    "label.contact { font-size: 14px; }"
    "separator { background-color: rgb(154,154,155); min-height: 1px; margin: 4px 0 5px 0; }"
    "button { background-image: none; background-color: rgb(51,89,218); border: none; box-shadow: none;"
    "  text-shadow: none; border-radius: 2px; padding: 10px; outline: none; }"
    "button:hover { background-color: rgb(94,124,226); }"
    "button label { color: rgb(255,255,255); }";

static GtkWidget* label(const char* text, const char* style_class) {
  GtkWidget* l = gtk_label_new(text);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(l), style_class);
  return l;
}

static GtkWidget* column(int spacing, GtkAlign align) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
  gtk_widget_set_halign(box, align);
  return box;
}

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "Gtk";
  const char* version = argc > 2 ? argv[2] : "9.9.9";
  gtk_init(NULL, NULL);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, style, -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* main_column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 30);
  g_object_set(main_column, "margin", 20, NULL);
  gtk_container_add(GTK_CONTAINER(window), main_column);

  GtkWidget* header = column(5, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(header), label("Quorvane", "product"));
  gchar* version_line =
      g_strdup_printf("Latest Available Version: %s | Professional Engine & Analytics Tool", version);
  gtk_container_add(GTK_CONTAINER(header), label(version_line, "version-line"));
  g_free(version_line);
  gtk_container_add(GTK_CONTAINER(main_column), header);

  gtk_container_add(GTK_CONTAINER(main_column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* action = column(20, GTK_ALIGN_CENTER);
  GtkWidget* modules = column(15, GTK_ALIGN_CENTER);
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  gchar* database = g_strdup_printf("\u2022 Mega Database %d Integration", local.tm_year + 1900);
  const char* lines[] = {"Available Modules:", database, "\u2022 AI Engine Coaching Mode",
                         "\u2022 Real-time Game Analytics", "\u2022 Advanced Training Classrooms"};
  for (unsigned i = 0; i < G_N_ELEMENTS(lines); ++i) {
    GtkWidget* l = label(lines[i], i == 0 ? "modules-heading" : NULL);
    gtk_widget_set_halign(l, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(modules), l);
  }
  g_free(database);
  gtk_container_add(GTK_CONTAINER(action), modules);
  GtkWidget* button = gtk_button_new_with_label("Start Download Latest Version");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(action), button);
  gtk_container_add(GTK_CONTAINER(main_column), action);

  GtkWidget* space = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(space, TRUE);
  gtk_container_add(GTK_CONTAINER(main_column), space);

  GtkWidget* footer = column(5, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(footer), label("Developer: " FOOTER_DEVELOPER, "contact"));
  gtk_container_add(GTK_CONTAINER(footer), label("Support: " FOOTER_EMAIL, "contact"));
  gtk_container_add(GTK_CONTAINER(footer), label("Phone: " FOOTER_PHONE, "contact"));
  gtk_container_add(GTK_CONTAINER(main_column), footer);

  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(css);
  return 0;
}
