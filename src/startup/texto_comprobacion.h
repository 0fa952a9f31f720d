// What a check found, told in words, and its outcome in a line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "startup/comprobacion.h"
#include "startup/estado.h"

namespace quelvar {

// The messages, the report, every line that stays out and why, where the
// run would stop, the table's change and the outcome; handed to `escribir` a
// piece at a time, for the lists may be as long as the file. `salida` is the
// run's exit status, `separador` the decimal separator it used.
void Escribir_Comprobacion(Hallazgos& hallazgos, Estado salida, std::string_view separador,
                           const std::function<void(std::string_view)>& escribir);
// "Resultado: ..." for the run's exit status `salida`; `tarea` names the run.
std::string Texto_Resultado(Estado salida, const std::string& tarea);

}  // namespace quelvar
