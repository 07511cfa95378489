#include "testprog/probex_app.h"

int main(int argc, char** argv) { return vantor::testprog::RunProbex(argc, argv); }
