// Starts the program: loads Form1, whose load handler is the whole run.
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/real_system.h"
#include "startup/comprobacion.h"
#include "startup/estado.h"
#include "startup/form1.h"
#include "startup/texto_comprobacion.h"
#include "startup/texto_historial.h"

#ifndef QUELVAR_VERSION
#error "QUELVAR_VERSION must be set by the build"
#endif

namespace {

// Printed on standard output for --help, and told as an error for any option list that matches
// none of the forms main accepts, which then exits with Estado::kUso; the exit statuses listed
// here are the ones Codigo is expected to give for each Estado.
constexpr char kUso[] =
    "Uso: quelvar\n"
    "     quelvar --comprobar [ARCHIVO]\n"
    "     quelvar --deshacer\n"
    "     quelvar --comprobar --deshacer\n"
    "     quelvar --historial [--json]\n"
    "\n"
    "Vuelve a cargar la tabla de actividades (nomencla) de la base de datos\n"
    "Impuest.mdb con las líneas del archivo Actividades.txt, y escribe en Act.log\n"
    "las líneas rechazadas y los totales. Los tres archivos están en la carpeta\n"
    "del programa.\n"
    "\n"
    "Con --comprobar hace la misma importación y la deshace al final: no cambia\n"
    "la base ni Act.log. Muestra los mensajes que daría, lo que tendría Act.log,\n"
    "cada línea que no entraría en la tabla y por qué, y qué cambiaría en la\n"
    "tabla: actividades nuevas, quitadas y alícuotas que cambian. ARCHIVO\n"
    "comprueba otro archivo de actividades en lugar de Actividades.txt (relativo\n"
    "a la carpeta actual). El estado de salida es el que daría la importación:\n"
    "un script puede comprobar y cargar solo si es 0.\n"
    "\n"
    "Cada cambio de la tabla queda registrado en la base: quién, cuándo, desde\n"
    "qué equipo, con qué archivo y cómo terminó, y la tabla de antes de cada uno\n"
    "de los últimos 10. --historial los muestra, del más nuevo al más viejo\n"
    "(--json, para scripts). --deshacer vuelve a poner la tabla como estaba antes\n"
    "del último cambio, y queda registrado como un cambio más: otro --deshacer lo\n"
    "deshace. Con --comprobar --deshacer muestra qué cambiaría, sin cambiar nada.\n"
    "\n"
    "Abierto sin consola (un acceso directo, el escritorio), --comprobar y\n"
    "--historial muestran su informe en una ventana, que puede guardarlo.\n"
    "\n"
    "Estado de salida:\n"
    "  0  importación completa\n"
    "  1  un error detuvo el programa; la tabla queda como estaba\n"
    "  2  no es posible conectarse a la base\n"
    "  3  la estructura del archivo es incorrecta; quedan las líneas anteriores\n"
    "  4  la tabla nueva quedó cargada, pero algo falló después: Act.log puede\n"
    "     no haberse reemplazado o estar sin los totales\n"
    "  5  la comprobación no pudo completarse (su espacio temporal, su memoria o\n"
    "     su salida fallaron); no dice nada de la importación\n"
    "  6  no hay nada que deshacer: ningún cambio registrado, su tabla anterior ya\n"
    "     no se guarda, u otro programa cambió la tabla después; no se cambió nada\n"
    "  64 se usaron mal las opciones; no se hizo nada\n"
    "\n"
    "Opciones:\n"
    "  --comprobar [ARCHIVO]  comprueba sin cambiar nada\n"
    "  --deshacer             vuelve la tabla a como estaba antes del último cambio\n"
    "  --historial [--json]   muestra los cambios registrados\n"
    "  --help                 muestra esta ayuda\n"
    "  --version              muestra la versión\n";

// Said after a failure that came once the new table was the database's.
constexpr char kTablaNueva[] =
    ". La tabla nueva ya quedó cargada; Act.log puede no haberse reemplazado o estar sin los "
    "totales.";

// Tells of a failure as an error, where writing that may fail too.
void TellIgnoringFailure(const std::string& texto) {
  // Used only once telling something has already failed, so a second failure of the same kind is
  // dropped and main can still return its status.
  try {
    quelvar::TellAboutProgram(texto, true);
  } catch (const quelvar::Failure&) {
  }
}

// The last line of `texto`, without its "\n".
std::string Ultima_Linea(std::string_view texto) {
  // Example: "a\nb\n" loses its final "\n" to become "a\nb"; find_last_of gives 1, so the result
  // is "b". Text with no "\n" is returned whole, and empty text gives "".
  if (texto.ends_with('\n')) texto.remove_suffix(1);
  return std::string(texto.substr(texto.find_last_of('\n') + 1));  // npos + 1 is 0
}

// What a run of Form1 does: the import (Form_Load) or the undo.
using Paso = void (quelvar::Form1::*)();

// The run `paso` on `pantalla` and `sistema`, followed by `seguimiento`; its
// exit status. A failure that stops it is shown as the failure notice.
quelvar::Estado Ejecutar(quelvar::UserInterface& pantalla, quelvar::System& sistema,
                         quelvar::Seguimiento& seguimiento, Paso paso) {
  // A new Form1 for each run; its Resultado and Tabla_Guardada are only read after `paso` has run
  // on it.
  quelvar::Form1 form(pantalla, sistema, seguimiento);
  // Starts as the out-of-memory failure because the bad_alloc handler stores nothing, so that is
  // the failure shown for it.
  quelvar::Failure falla = quelvar::OutOfMemoryFailure();
  try {
    (form.*paso)();
    // The status comes from the form only when `paso` returns normally; every throw goes on to the
    // notice below.
    return form.Resultado();
  } catch (const quelvar::Failure& f) {
    falla = f;
  } catch (const std::bad_alloc&) {
  }
  // A failure after the new table was committed must not read as one that
  // left the table as it was.
  if (form.Tabla_Guardada()) {
    // Keeps the failure's kind and number and only adds kTablaNueva to its description, so the
    // notice says the new table stays.
    pantalla.ShowFailureNotice(
        quelvar::Failure(falla.kind(), falla.number(), falla.description() + kTablaNueva));
    return quelvar::Estado::kFallaConTablaNueva;
  }
  pantalla.ShowFailureNotice(falla);
  // Every other failure is told unchanged and reads as one that left the table as it was.
  return quelvar::Estado::kFalla;
}

// A check: what the run would do, told on the console or in a window;
// nothing in the folder changes. A failure of the check's own is told as
// such, never as the run's.
quelvar::Estado Comprobar(std::optional<std::string> archivo, Paso paso) {
  // The real interface is still made for a check: Pantalla_Comprobacion wraps it and records into
  // `hallazgos` what would be shown.
  std::unique_ptr<quelvar::UserInterface> usuario = quelvar::NewUserInterface();
  quelvar::RealSystem real;
  quelvar::Hallazgos hallazgos;
  // Read before `archivo` is moved into Sistema_Comprobacion below; with no ARCHIVO it names the
  // usual activities file.
  hallazgos.archivo = archivo.value_or(std::string(quelvar::kArchivoActividades));
  // For the undo, the name and `tarea` are replaced: they title the report and are the subject of
  // the outcome, e.g. "el deshacer terminaría".
  if (paso != &quelvar::Form1::Form_Load) {
    hallazgos.archivo = "deshacer el último cambio";
    hallazgos.tarea = "el deshacer";
  }
  quelvar::Pantalla_Comprobacion pantalla(*usuario, hallazgos);
  quelvar::Sistema_Comprobacion sistema(real, std::move(archivo), hallazgos);
  quelvar::Comprobacion comprobacion(hallazgos, sistema);
  // The same Ejecutar the real run uses, with the check's screen, system and Comprobacion as the
  // follow-up; its status is the run's own.
  const quelvar::Estado salida = Ejecutar(pantalla, sistema, comprobacion, paso);
  std::unique_ptr<quelvar::ReportOutput> informe;
  try {
    // The output is made only after the run, so a failure here is the check's own and never
    // changes `salida`.
    informe = quelvar::NewReportOutput("Comprobación de " + hallazgos.archivo, "comprobacion.txt");
    if (!hallazgos.propia) comprobacion.Cerrar();
    // `propia` is tested again after Cerrar, so the listing is written only while no failure of
    // the check's own is recorded.
    if (!hallazgos.propia) {
      quelvar::Escribir_Comprobacion(hallazgos, salida,
                                     sistema.RegionalSettings().decimal_separator,
                                     [&](std::string_view texto) { informe->Write(texto); });
    }
  } catch (const quelvar::Failure& falla) {
    // Failures in making the output, closing or writing the listing are recorded as the check's
    // own, never as the run's.
    hallazgos.propia = falla;
  } catch (const std::bad_alloc&) {
    hallazgos.propia = quelvar::OutOfMemoryFailure();
  }
  // When NewReportOutput itself threw, there is no output yet; the console report is used so the
  // failure can still be told.
  if (!informe) informe = quelvar::NewConsoleReport();
  // A failure of the check's own replaces the run's status with kComprobacionIncompleta, which
  // says nothing about the import.
  if (hallazgos.propia) {
    informe->Fail("quelvar: la comprobación no pudo completarse: " +
                  quelvar::NoticeText(*hallazgos.propia) + "\n");
    return quelvar::Estado::kComprobacionIncompleta;
  }
  // Texto_Resultado ends in "\n", so Ultima_Linea yields "Resultado: … (estado N)." as the
  // summary; the flag is true for any status but kImportacionCompleta.
  informe->Show(Ultima_Linea(quelvar::Texto_Resultado(salida, hallazgos.tarea)),
                salida != quelvar::Estado::kImportacionCompleta);
  // The run's own status is returned, so a script can load only when the check gives the import's
  // success code.
  return salida;
}

// The record of changes, on the console or in a window: read in one
// snapshot, without the write lock.
quelvar::Estado Mostrar_Historial(bool json) {
  quelvar::RealSystem sistema;
  const std::string base = quelvar::JoinPath(sistema.AppPath(), quelvar::kArchivoBase);
  std::vector<quelvar::Entrada> entradas;
  std::optional<bool> igual;
  // A console report exists before NewReportOutput is tried, so a failure there still has
  // somewhere to be told.
  std::unique_ptr<quelvar::ReportOutput> informe = quelvar::NewConsoleReport();
  try {
    informe =
        quelvar::NewReportOutput("Historial de " + base, json ? "historial.json" : "historial.txt");
    // The wait for locks is set before the database is opened; a lock held longer than 20 seconds
    // ends as a failure below.
    sistema.Engine().SetLockWait(std::chrono::seconds(20), nullptr);
    std::unique_ptr<quelvar::Database> db =
        sistema.Engine().OpenDatabase(base, false, true, quelvar::kConexion);
    // Todas and Resumen_De_La_Tabla run inside one transaction, so both read the same state of the
    // base.
    quelvar::Transaction lectura(*db);
    entradas = quelvar::Historial::Todas(*db);
    // `igual` stays empty with no entries; otherwise it is true only when both the table's summary
    // text and its row count match the newest entry.
    if (!entradas.empty()) {
      const quelvar::Resumen tabla = quelvar::Resumen_De_La_Tabla(*db);
      igual = tabla.Texto() == entradas.front().resumen && tabla.filas() == entradas.front().filas;
    }
  } catch (const quelvar::Failure&) {
    informe->Fail("No es posible conectarse a la base.\n");
    return quelvar::Estado::kSinConexion;
  }
  try {
    const std::string texto = json ? quelvar::Historial_En_Json(base, entradas, igual)
                                   : quelvar::Historial_En_Texto(base, entradas, igual);
    informe->Write(texto);
    // The summary line is taken from the text form even when JSON was written, so the window shows
    // the same words either way.
    informe->Show(Ultima_Linea(quelvar::Historial_En_Texto(base, entradas, igual)), false);
  } catch (const quelvar::Failure& falla) {
    informe->Fail("quelvar: " + quelvar::NoticeText(falla) + "\n");
    return quelvar::Estado::kFalla;
  }
  // Success shares the import's success status.
  return quelvar::Estado::kImportacionCompleta;
}

}  // namespace

int main(int argc, char** argv) {
  // Done first, before any argument is read or anything is shown.
  quelvar::SetUpProcess();
  auto es = [&](int i, const char* opcion) { return std::strcmp(argv[i], opcion) == 0; };
  if (argc > 1) {
    // Tested before the general --comprobar form, which would otherwise take "--deshacer" as the
    // name of a file to check.
    if (argc == 3 && es(1, "--comprobar") && es(2, "--deshacer")) {
      return quelvar::Codigo(Comprobar(std::nullopt, &quelvar::Form1::Deshacer_Ultimo_Cambio));
    }
    // A second argument is taken as the file to check, used as given, relative to the current
    // folder.
    if ((argc == 2 || argc == 3) && es(1, "--comprobar")) {
      return quelvar::Codigo(
          Comprobar(argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt,
                    &quelvar::Form1::Form_Load));
    }
    // The real undo: the real system and no follow-up, so nothing is recorded as a check.
    if (argc == 2 && es(1, "--deshacer")) {
      std::unique_ptr<quelvar::UserInterface> pantalla = quelvar::NewUserInterface();
      quelvar::RealSystem sistema;
      return quelvar::Codigo(Ejecutar(*pantalla, sistema, quelvar::Sin_Seguimiento(),
                                      &quelvar::Form1::Deshacer_Ultimo_Cambio));
    }
    // --json is accepted only as the second argument, after --historial.
    if ((argc == 2 || (argc == 3 && es(2, "--json"))) && es(1, "--historial")) {
      return quelvar::Codigo(Mostrar_Historial(argc == 3));
    }
    // Whatever matched no form above ends here: --help, --version or a misuse, each with exactly
    // one argument for the first two.
    const bool ayuda = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    const bool version = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    try {
      // Adjacent literals join the version into one literal, and adding EngineVersion makes a
      // std::string; the second argument is true only for a misuse, which is then told as an
      // error.
      quelvar::TellAboutProgram(
          version ? "quelvar " QUELVAR_VERSION "\nmotor: " + quelvar::EngineVersion() + "\n" : kUso,
          !ayuda && !version);
    } catch (const quelvar::Failure& falla) {
      // If telling failed, that failure is told once more as an error and then the run ends with
      // kFalla.
      TellIgnoringFailure("quelvar: " + quelvar::NoticeText(falla) + "\n");
      return quelvar::Codigo(quelvar::Estado::kFalla);
    }
    // --help and --version exit as a success; a misuse exits with kUso.
    return quelvar::Codigo(ayuda || version ? quelvar::Estado::kImportacionCompleta
                                            : quelvar::Estado::kUso);
  }

  // With no arguments at all the program runs the import itself, with the real screen and system.
  std::unique_ptr<quelvar::UserInterface> pantalla = quelvar::NewUserInterface();
  quelvar::RealSystem sistema;
  return quelvar::Codigo(
      Ejecutar(*pantalla, sistema, quelvar::Sin_Seguimiento(), &quelvar::Form1::Form_Load));
}
