// The GTK 3 dialogs, in a module of their own that the program loads only when
// there is a display to show them on: a run without one never maps GTK.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

extern "C" void quelvar_dialogo(const char* texto, const char* icono, const char* titulo);

namespace {
// The waiting notice while it stands.
GtkWidget* aviso = nullptr;

void Dibujar() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// A report's window. Its lines are drawn a screenful at a time, asked for
// by number: a report may be longer than a text view can hold. Whole lines
// are selected, from `ancla` to `cursor`.
struct Informe {
  const char* titulo;
  const char* nombre;  // proposed when saving
  long long lineas;
  long long ancho;  // characters in the widest line
  void* datos;
  const char* (*linea)(void* datos, long long n);
  const char* (*guardar)(void* datos, const char* ruta);

  GtkWidget* ventana = nullptr;
  GtkWidget* area = nullptr;
  GtkAdjustment* vertical = nullptr;    // in lines
  GtkAdjustment* horizontal = nullptr;  // in pixels
  PangoFontDescription* fuente = nullptr;
  int alto = 1;   // a line's height, in pixels
  int letra = 1;  // a character's width
  long long ancla = 0;
  long long cursor = 0;
  bool arrastre = false;
};

constexpr int kMargen = 4;

long long Primera(const Informe& in) {
  return static_cast<long long>(gtk_adjustment_get_value(in.vertical));
}

long long Visibles(const Informe& in) {
  return std::max(1, gtk_widget_get_allocated_height(in.area) / in.alto);
}

void Medir(Informe& in) {
  const int ancho = gtk_widget_get_allocated_width(in.area);
  const long long visibles = Visibles(in);
  gtk_adjustment_configure(
      in.vertical, gtk_adjustment_get_value(in.vertical), 0, static_cast<double>(in.lineas), 1,
      static_cast<double>(std::max(1LL, visibles - 1)), static_cast<double>(visibles));
  gtk_adjustment_configure(in.horizontal, gtk_adjustment_get_value(in.horizontal), 0,
                           static_cast<double>(in.ancho * in.letra + 2 * kMargen), in.letra,
                           ancho / 2.0, ancho);
}

// The cursor to line `n`, shown; the selection from the anchor, or that line alone.
void Mover(Informe& in, long long n, bool extender) {
  if (in.lineas == 0) return;
  in.cursor = std::clamp(n, 0LL, in.lineas - 1);
  if (!extender) in.ancla = in.cursor;
  const long long primera = Primera(in);
  const long long visibles = Visibles(in);
  if (in.cursor < primera) gtk_adjustment_set_value(in.vertical, static_cast<double>(in.cursor));
  if (in.cursor >= primera + visibles) {
    gtk_adjustment_set_value(in.vertical, static_cast<double>(in.cursor - visibles + 1));
  }
  gtk_widget_queue_draw(in.area);
}

long long Linea_En(const Informe& in, double y) {
  return Primera(in) + static_cast<long long>(y >= 0 ? y / in.alto : y / in.alto - 1);
}

gboolean Pintar(GtkWidget* area, cairo_t* cr, Informe* in) {
  GtkStyleContext* estilo = gtk_widget_get_style_context(area);
  const int ancho = gtk_widget_get_allocated_width(area);
  const int alto = gtk_widget_get_allocated_height(area);
  gtk_render_background(estilo, cr, 0, 0, ancho, alto);
  PangoLayout* texto = gtk_widget_create_pango_layout(area, nullptr);
  pango_layout_set_font_description(texto, in->fuente);
  const double x = kMargen - gtk_adjustment_get_value(in->horizontal);
  const long long desde = std::min(in->ancla, in->cursor);
  const long long hasta = std::max(in->ancla, in->cursor);
  const long long primera = Primera(*in);
  for (long long n = primera; n < in->lineas && (n - primera) * in->alto < alto; ++n) {
    const double y = static_cast<double>((n - primera) * in->alto);
    gtk_style_context_save(estilo);
    if (n >= desde && n <= hasta) {
      gtk_style_context_set_state(estilo, GTK_STATE_FLAG_SELECTED);
      gtk_render_background(estilo, cr, 0, y, ancho, in->alto);
    }
    pango_layout_set_text(texto, in->linea(in->datos, n), -1);
    gtk_render_layout(estilo, cr, x, y, texto);
    gtk_style_context_restore(estilo);
    if (n == in->cursor && gtk_widget_has_focus(area)) {
      gtk_render_focus(estilo, cr, 0, y, ancho, in->alto);
    }
  }
  g_object_unref(texto);
  return TRUE;
}

// The selected lines, each ending in "\n", to the clipboard.
void Copiar(Informe& in) {
  std::string texto;
  for (long long n = std::min(in.ancla, in.cursor); n <= std::max(in.ancla, in.cursor); ++n) {
    texto.append(in.linea(in.datos, n)).push_back('\n');
  }
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), texto.data(),
                         static_cast<gint>(std::min<std::size_t>(texto.size(), G_MAXINT)));
}

gboolean Tecla(GtkWidget*, GdkEventKey* tecla, Informe* in) {
  const bool control = (tecla->state & GDK_CONTROL_MASK) != 0;
  const bool mayuscula = (tecla->state & GDK_SHIFT_MASK) != 0;
  const long long pagina = std::max(1LL, Visibles(*in) - 1);
  switch (tecla->keyval) {
    case GDK_KEY_Up:
      Mover(*in, in->cursor - 1, mayuscula);
      return TRUE;
    case GDK_KEY_Down:
      Mover(*in, in->cursor + 1, mayuscula);
      return TRUE;
    case GDK_KEY_Page_Up:
      Mover(*in, in->cursor - pagina, mayuscula);
      return TRUE;
    case GDK_KEY_Page_Down:
      Mover(*in, in->cursor + pagina, mayuscula);
      return TRUE;
    case GDK_KEY_Home:
      Mover(*in, 0, mayuscula);
      return TRUE;
    case GDK_KEY_End:
      Mover(*in, in->lineas - 1, mayuscula);
      return TRUE;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
      gtk_adjustment_set_value(in->horizontal,
                               gtk_adjustment_get_value(in->horizontal) +
                                   (tecla->keyval == GDK_KEY_Left ? -4 : 4) * in->letra);
      return TRUE;
    case GDK_KEY_a:
    case GDK_KEY_A:
      if (!control) return FALSE;
      Mover(*in, 0, false);
      Mover(*in, in->lineas - 1, true);
      return TRUE;
    case GDK_KEY_c:
    case GDK_KEY_C:
    case GDK_KEY_Insert:
      if (!control) return FALSE;
      Copiar(*in);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean Boton(GtkWidget* area, GdkEventButton* boton, Informe* in) {
  if (boton->button != 1 || boton->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_widget_grab_focus(area);
  Mover(*in, Linea_En(*in, boton->y), (boton->state & GDK_SHIFT_MASK) != 0);
  in->arrastre = true;
  return TRUE;
}

gboolean Soltar(GtkWidget*, GdkEventButton*, Informe* in) {
  in->arrastre = false;
  return TRUE;
}

gboolean Arrastrar(GtkWidget*, GdkEventMotion* movimiento, Informe* in) {
  if (in->arrastre) Mover(*in, Linea_En(*in, movimiento->y), true);
  return TRUE;
}

gboolean Rueda(GtkWidget*, GdkEventScroll* rueda, Informe* in) {
  double dx = 0, dy = 0;
  if (rueda->direction == GDK_SCROLL_SMOOTH) {
    gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(rueda), &dx, &dy);
  } else {
    dy = rueda->direction == GDK_SCROLL_UP ? -1 : rueda->direction == GDK_SCROLL_DOWN ? 1 : 0;
    dx = rueda->direction == GDK_SCROLL_LEFT ? -1 : rueda->direction == GDK_SCROLL_RIGHT ? 1 : 0;
  }
  gtk_adjustment_set_value(in->vertical, gtk_adjustment_get_value(in->vertical) + 3 * dy);
  gtk_adjustment_set_value(in->horizontal,
                           gtk_adjustment_get_value(in->horizontal) + 8 * in->letra * dx);
  return TRUE;
}

void Guardar(GtkButton*, Informe* in) {
  GtkWidget* dialogo = gtk_file_chooser_dialog_new(
      "Guardar el informe", GTK_WINDOW(in->ventana), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancelar",
      GTK_RESPONSE_CANCEL, "_Guardar", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialogo), 720, 480);
  gtk_window_set_position(GTK_WINDOW(dialogo), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkFileChooser* elegir = GTK_FILE_CHOOSER(dialogo);
  gtk_file_chooser_set_do_overwrite_confirmation(elegir, TRUE);
  gtk_file_chooser_set_current_name(elegir, in->nombre);
  gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_ACCEPT);
  char* ruta = gtk_dialog_run(GTK_DIALOG(dialogo)) == GTK_RESPONSE_ACCEPT
                   ? gtk_file_chooser_get_filename(elegir)
                   : nullptr;
  gtk_widget_destroy(dialogo);
  if (ruta != nullptr) {
    const char* por_que = in->guardar(in->datos, ruta);
    g_free(ruta);
    if (por_que != nullptr) quelvar_dialogo(por_que, "dialog-error", in->titulo);
  }
}

gboolean Escape(GtkWidget* ventana, GdkEventKey* tecla, Informe*) {
  if (tecla->keyval != GDK_KEY_Escape) return FALSE;
  gtk_widget_destroy(ventana);
  return TRUE;
}

GtkWidget* Boton_Nuevo(GtkWidget* fila, const char* texto) {
  GtkWidget* boton = gtk_button_new_with_mnemonic(texto);
  gtk_container_add(GTK_CONTAINER(fila), boton);
  return boton;
}

void Armar(Informe& in, const char* resultado, bool error) {
  in.ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(in.ventana), in.titulo);
  gtk_window_set_position(GTK_WINDOW(in.ventana), GTK_WIN_POS_CENTER);
  g_signal_connect(in.ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(in.ventana, "key-press-event", G_CALLBACK(Escape), &in);
  GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(caja), 12);
  gtk_container_add(GTK_CONTAINER(in.ventana), caja);

  // The result first, where it is read first.
  GtkWidget* cabecera = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(cabecera),
                     gtk_image_new_from_icon_name(error ? "dialog-error" : "dialog-information",
                                                  GTK_ICON_SIZE_DIALOG),
                     FALSE, FALSE, 0);
  GtkWidget* etiqueta = gtk_label_new(resultado);
  gtk_label_set_line_wrap(GTK_LABEL(etiqueta), TRUE);
  gtk_label_set_xalign(GTK_LABEL(etiqueta), 0);
  gtk_box_pack_start(GTK_BOX(cabecera), etiqueta, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(caja), cabecera, FALSE, FALSE, 0);

  in.fuente = pango_font_description_from_string("Monospace 10");
  in.area = gtk_drawing_area_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(in.area), GTK_STYLE_CLASS_VIEW);
  gtk_widget_set_can_focus(in.area, TRUE);
  gtk_widget_set_hexpand(in.area, TRUE);
  gtk_widget_set_vexpand(in.area, TRUE);
  gtk_widget_add_events(in.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_BUTTON1_MOTION_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
  PangoLayout* medida = gtk_widget_create_pango_layout(in.area, "M");
  pango_layout_set_font_description(medida, in.fuente);
  pango_layout_get_pixel_size(medida, &in.letra, &in.alto);
  g_object_unref(medida);
  in.letra = std::max(in.letra, 1);
  in.alto = std::max(in.alto, 1);
  in.vertical = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  in.horizontal = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
  g_signal_connect(in.area, "draw", G_CALLBACK(Pintar), &in);
  g_signal_connect_swapped(in.area, "size-allocate", G_CALLBACK(Medir), &in);
  g_signal_connect(in.area, "key-press-event", G_CALLBACK(Tecla), &in);
  g_signal_connect(in.area, "button-press-event", G_CALLBACK(Boton), &in);
  g_signal_connect(in.area, "button-release-event", G_CALLBACK(Soltar), &in);
  g_signal_connect(in.area, "motion-notify-event", G_CALLBACK(Arrastrar), &in);
  g_signal_connect(in.area, "scroll-event", G_CALLBACK(Rueda), &in);
  g_signal_connect_swapped(in.vertical, "value-changed", G_CALLBACK(gtk_widget_queue_draw),
                           in.area);
  g_signal_connect_swapped(in.horizontal, "value-changed", G_CALLBACK(gtk_widget_queue_draw),
                           in.area);
  GtkWidget* rejilla = gtk_grid_new();
  gtk_grid_attach(GTK_GRID(rejilla), in.area, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(rejilla), gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, in.vertical), 1, 0,
                  1, 1);
  gtk_grid_attach(GTK_GRID(rejilla), gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, in.horizontal),
                  0, 1, 1, 1);
  GtkWidget* marco = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(marco), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(marco), rejilla);
  gtk_box_pack_start(GTK_BOX(caja), marco, TRUE, TRUE, 0);

  GtkWidget* botones = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(botones), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(botones), 8);
  g_signal_connect(Boton_Nuevo(botones, "_Guardar…"), "clicked", G_CALLBACK(Guardar), &in);
  g_signal_connect_swapped(Boton_Nuevo(botones, "_Cerrar"), "clicked",
                           G_CALLBACK(gtk_widget_destroy), in.ventana);
  gtk_box_pack_start(GTK_BOX(caja), botones, FALSE, FALSE, 0);

  // As wide as the widest line and as tall as the report, within the screen's reach.
  gtk_window_set_default_size(
      GTK_WINDOW(in.ventana), static_cast<int>(std::clamp(in.ancho * in.letra + 80, 480LL, 1000LL)),
      static_cast<int>(std::clamp(in.lineas * in.alto + 160, 300LL, 700LL)));
}
}  // namespace

extern "C" {

// 0 when no display can be opened.
__attribute__((visibility("default"))) int quelvar_dialogos_iniciar() {
  // Numbers are parsed and written without the process locale; GTK must not
  // change it.
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr) ? 1 : 0;
}

// A modal box with one OK button; `icono` is a freedesktop icon name, or
// null for none. Returns once the user has pressed OK. GTK 3's own message
// dialog no longer shows an icon, hence a dialog built here.
__attribute__((visibility("default"))) void quelvar_dialogo(const char* texto, const char* icono,
                                                            const char* titulo) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(titulo, nullptr, GTK_DIALOG_MODAL, "OK",
                                                  GTK_RESPONSE_OK, nullptr);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (icono != nullptr) {
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(icono, GTK_ICON_SIZE_DIALOG),
                       FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(texto), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the dialog vanish before the run goes on.
  Dibujar();
}

// The notice that the run waits: a window of its own, not modal, with no
// button, that the window manager's close does not take away. Each call while
// it stands lets GTK draw it (and turn its spinner), as the run is not in a
// main loop.
__attribute__((visibility("default"))) void quelvar_aviso(const char* texto) {
  if (aviso == nullptr) {
    aviso = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(aviso), "Quelvar");
    gtk_window_set_position(GTK_WINDOW(aviso), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(aviso), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(aviso), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(aviso), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(aviso), GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect(aviso, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 18);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_box_pack_start(GTK_BOX(row), spinner, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(texto), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(aviso), row);
    gtk_widget_show_all(aviso);
  }
  Dibujar();
}

// A report in a window until the user closes it: `lineas` lines, the widest
// `ancho` characters, each asked of `linea` (its text stands until the next
// call); `guardar` writes the whole report to a file and returns null, or
// why it could not. `resultado`, an error's when `error`, is shown first.
__attribute__((visibility("default"))) void quelvar_informe(
    const char* titulo, const char* resultado, int error, const char* nombre, long long lineas,
    long long ancho, void* datos, const char* (*linea)(void* datos, long long n),
    const char* (*guardar)(void* datos, const char* ruta)) {
  Informe in{titulo, nombre, lineas, ancho, datos, linea, guardar};
  Armar(in, resultado, error != 0);
  gtk_widget_show_all(in.ventana);
  gtk_widget_grab_focus(in.area);
  gtk_main();
  pango_font_description_free(in.fuente);
  // What was copied stays for other programs once this one ends.
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  Dibujar();
}

__attribute__((visibility("default"))) void quelvar_cerrar_aviso() {
  if (aviso == nullptr) return;
  gtk_widget_destroy(aviso);
  aviso = nullptr;
  Dibujar();
}
}
