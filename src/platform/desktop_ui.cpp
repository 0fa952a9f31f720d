#include "platform/desktop_ui.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/real_system.h"
#include "platform/report_text.h"
#include "platform/terminal_ui.h"

namespace quelvar {
namespace {

using Iniciar = int (*)();
using Dialogo = void (*)(const char* texto, const char* icono, const char* titulo);
using Aviso = void (*)(const char* texto);
using CerrarAviso = void (*)();
using Informe = void (*)(const char* titulo, const char* resultado, int error, const char* nombre,
                         long long lineas, long long ancho, void* datos,
                         const char* (*linea)(void* datos, long long n),
                         const char* (*guardar)(void* datos, const char* ruta));

// The module's functions.
struct Ventanas {
  Dialogo dialogo;
  Aviso aviso;
  CerrarAviso cerrar_aviso;
  Informe informe;
};

// The module, loaded and started once; nothing when there is no display, no
// module, or the display cannot be opened.
const std::optional<Ventanas>& Modulo() {
  static const std::optional<Ventanas> ventanas = []() -> std::optional<Ventanas> {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      return std::nullopt;
    }
    std::string module;
    try {
      module = ExecutableFolder() + "/quelvar-dialogos.so";
    } catch (const Failure&) {
      return std::nullopt;
    }
    // Kept loaded until the program ends: GTK cannot be unloaded safely.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    auto iniciar = reinterpret_cast<Iniciar>(::dlsym(handle, "quelvar_dialogos_iniciar"));
    Ventanas v{
        reinterpret_cast<Dialogo>(::dlsym(handle, "quelvar_dialogo")),
        reinterpret_cast<Aviso>(::dlsym(handle, "quelvar_aviso")),
        reinterpret_cast<CerrarAviso>(::dlsym(handle, "quelvar_cerrar_aviso")),
        reinterpret_cast<Informe>(::dlsym(handle, "quelvar_informe")),
    };
    if (iniciar == nullptr || v.dialogo == nullptr || v.aviso == nullptr ||
        v.cerrar_aviso == nullptr || v.informe == nullptr || iniciar() == 0) {
      return std::nullopt;
    }
    return v;
  }();
  return ventanas;
}

// The terminal's lines, and a dialog for each.
class DesktopUi final : public UserInterface {
 public:
  explicit DesktopUi(Ventanas ventanas) : ventanas_(ventanas) {}

  void ShowMessage(std::string_view text, Icon icon, std::string_view title) override {
    terminal_.ShowMessage(text, icon, title);
    const char* icono = icon == Icon::kInformation ? "dialog-information"
                        : icon == Icon::kCritical  ? "dialog-error"
                                                   : nullptr;
    ventanas_.dialogo(std::string(text).c_str(), icono, std::string(title).c_str());
  }

  void ShowFailureNotice(const Failure& failure) override {
    terminal_.ShowFailureNotice(failure);
    ventanas_.dialogo(NoticeText(failure).c_str(), "dialog-error", std::string(kAppTitle).c_str());
  }

  void ShowWaitNotice(std::string_view text) override {
    terminal_.ShowWaitNotice(text);
    try {
      ventanas_.aviso(std::string(text).c_str());
    } catch (...) {
      // Out of memory for a copy of the text: the terminal line stands.
    }
  }
  void HideWaitNotice() override {
    terminal_.HideWaitNotice();
    ventanas_.cerrar_aviso();
  }

  // The program has no window of its own to show an hourglass over, so the
  // busy pointer stays as the terminal has it.
  void SetMousePointer(MousePointer pointer) override { terminal_.SetMousePointer(pointer); }
  void ReportProgress(std::int32_t lines_read, std::int32_t lines_rejected) override {
    terminal_.ReportProgress(lines_read, lines_rejected);
  }

 private:
  TerminalUi terminal_;
  Ventanas ventanas_;
};

// The report in the module's window, kept on disk until it is whole.
class DesktopReport final : public ReportOutput {
 public:
  DesktopReport(Ventanas ventanas, std::string title, std::string file_name)
      : ventanas_(ventanas), title_(std::move(title)), file_name_(std::move(file_name)) {}

  void Write(std::string_view text) override { text_.Append(text); }

  void Show(std::string_view result, bool error) override {
    text_.Finish();
    ventanas_.informe(title_.c_str(), std::string(result).c_str(), error ? 1 : 0,
                      file_name_.c_str(), text_.LineCount(), static_cast<long long>(text_.Widest()),
                      this, &Linea, &Guardar);
  }

  void Fail(std::string_view text) override {
    try {
      WriteToConsole(text, true);
    } catch (const Failure&) {
      // The dialog tells it.
    }
    if (text.ends_with('\n')) text.remove_suffix(1);
    ventanas_.dialogo(std::string(text).c_str(), "dialog-error", std::string(kAppTitle).c_str());
  }

 private:
  static const char* Linea(void* datos, long long n) {
    return static_cast<DesktopReport*>(datos)->text_.LineAt(n).c_str();
  }
  // Nothing when saved; else why not, until the next call.
  static const char* Guardar(void* datos, const char* ruta) {
    auto* self = static_cast<DesktopReport*>(datos);
    try {
      self->text_.SaveAs(ruta, "\n");
      return nullptr;
    } catch (const Failure& failure) {
      self->why_ = NoticeText(failure);
    } catch (const std::bad_alloc&) {
      self->why_ = NoticeText(OutOfMemoryFailure());
    }
    return self->why_.c_str();
  }

  Ventanas ventanas_;
  std::string title_;
  std::string file_name_;
  ReportText text_;
  std::string why_;
};

}  // namespace

std::unique_ptr<UserInterface> NewDesktopUi() {
  if (!Modulo()) return nullptr;
  return std::make_unique<DesktopUi>(*Modulo());
}

std::unique_ptr<ReportOutput> NewDesktopReport(const std::string& title,
                                               const std::string& file_name) {
  if (!Modulo()) return nullptr;
  return std::make_unique<DesktopReport>(*Modulo(), title, file_name);
}

}  // namespace quelvar
