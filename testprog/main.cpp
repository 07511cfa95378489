/*
 * Creates the runs and status libraries, wraps them in the runs extension, and starts Probex with
 * that extension's hooks, returning RunProbex's result as the exit code.
 */
#include "testprog/probex_app.h"
#include "testprog/runs/runs_extension.h"

int main(int argc, char** argv) {
  vantor::testprog::LinkoraRunsLibrary runs;
  vantor::testprog::LinkoraStatusLibrary status;
  vantor::testprog::RunsExtension extension(runs, status);
  return vantor::testprog::RunProbex(argc, argv, extension.Extensions());
}
