// Joins the main client's pieces: the services of the control centre and
// what the main window asks of the other areas. The program calls it once,
// before the entry point.
#pragma once

namespace KorvelClient {

void InstallClientServices();

}  // namespace KorvelClient
